#include "shell/uShellState.h"

#include "shell/chkupd.h"

namespace cvn {

TShellState::TShellState() = default;

TShellState::~TShellState()
{
    // Its reads are stopped and their threads joined before the state they report to goes.
    if (CheckUpdate)
        CheckUpdate->StopAndWait();
}

TShellState& ShellState(TCvnServices& services)
{
    std::shared_ptr<TShellState>& state = services.Shell().State;
    if (!state)
        state = std::make_shared<TShellState>();
    return *state;
}

} // namespace cvn
