#pragma once
// What a command may do with the machine it opened. A hive that failed to load makes every key of
// it look missing, so a scan, search, analysis, walk or fix of such a machine would report (and a
// fix would act on) what is not true: those commands stop with the reason instead.

namespace cvn::dev {

/// What the command does with the machine.
enum class TDevMachineUse
{
    muRead,  ///< reads keys and reports them (walk, search, analyze)
    muJudge, ///< judges or changes the machine (scan, fix): a read-only machine stops it too
};

/// True when the current machine can serve the command. Otherwise every reason goes to stderr
/// ("cvn-dev: " and the file:line message of each hive that failed, or why the machine is
/// read-only) and the command must exit with 1.
[[nodiscard]] bool DevMachineUsable(TDevMachineUse use);

} // namespace cvn::dev
