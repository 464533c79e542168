#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>

namespace VarneloRecovery::Testing {

// Runs the call and returns the error of that type it throws; any other outcome fails the test.
template <typename Error, typename Call> Error expectThrow(Call call)
{
    try {
        call();
    } catch (const Error& error) {
        return error;
    } catch (const std::exception& other) {
        ADD_FAILURE() << "threw another error: " << other.what();
        throw;
    }
    ADD_FAILURE() << "did not throw";
    throw std::runtime_error("no error");
}

} // namespace VarneloRecovery::Testing
