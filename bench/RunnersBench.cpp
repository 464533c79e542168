// CommandRunner::run("true") against a bare "zsh -lc true" spawn, and Shell::run.
#include "inventory/CommandRunner.h"
#include "inventory/Shell.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>

// Declared by hand, as POSIX leaves it to the program; passing it on gives the child this
// process's environment.
extern char** environ;

namespace {

void bareZshSpawn(benchmark::State& state)
{
    for (auto _ : state) {
        pid_t pid = 0;
        // Writable arrays, because argv takes char* and string literals are const. posix_spawn
        // does not search PATH, hence the full path. With -l the shell starts as a login shell, so
        // reading its profile files is part of the time.
        char zsh[] = "/bin/zsh", lc[] = "-lc", cmd[] = "true";
        char* argv[] = { zsh, lc, cmd, nullptr };
        if (posix_spawn(&pid, zsh, nullptr, nullptr, argv, environ) == 0) {
            int status = 0;
            // Waiting makes the iteration cover the child's whole run, and reaps it so that no
            // zombies pile up.
            waitpid(pid, &status, 0);
        }
    }
}

void commandRunnerTrue(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(VarneloRecovery::CommandRunner::run("true"));
}

void bareShSpawn(benchmark::State& state)
{
    for (auto _ : state) {
        pid_t pid = 0;
        char sh[] = "/bin/sh", lc[] = "-lc", cmd[] = "true";
        char* argv[] = { sh, lc, cmd, nullptr };
        if (posix_spawn(&pid, sh, nullptr, nullptr, argv, environ) == 0) {
            int status = 0;
            waitpid(pid, &status, 0);
        }
    }
}

void shellTrue(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(VarneloRecovery::Shell::run("true"));
}

} // namespace

BENCHMARK(bareZshSpawn)->Unit(benchmark::kMillisecond);
BENCHMARK(commandRunnerTrue)->Unit(benchmark::kMillisecond);
BENCHMARK(bareShSpawn)->Unit(benchmark::kMillisecond);
BENCHMARK(shellTrue)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
