#pragma once

namespace VarneloRecovery {

// The "product" that the files saved for the technician name: the local diagnostic report
// and the USB evidence. It says Orvek, as those files always have.
inline constexpr char reportProduct[] = "Orvek Varnelo Recovery";

} // namespace VarneloRecovery
