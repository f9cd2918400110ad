#pragma once
// The end of the launcher's process, in one written order. What a part leaves behind that the
// end must see to (a thread still running, worker processes, temporary files, log lines still
// owed) it hands to the step it belongs to; end_process_work runs the steps in the order below,
// once: from main as run_main returns, or from the one exit hook when the process ends another
// way (the end of the user's session). Before it, on run_main's way out, the shell has gone
// with its call pool (its idle workers joined) and the FAQ's seeding has been joined.
#include <functional>

namespace kasanemi {

enum class ExitStep {
  start_work,       // the start's own threads still running (the sweep of OCR leftovers): joined
  ocr_conversions,  // OCR: worker processes killed and waited for, then the PDF copies removed
  log,              // the log block and the launch row that a run which ended early still owes
};

// Hands `work` to `step`; the work of one step runs in the order it was handed. Any thread;
// work handed once the end has begun is dropped.
void at_exit_step(ExitStep step, std::function<void()> work);

// Runs every step's work in order the first time it is called; later calls do nothing. Not
// from a thread that a step's work waits for.
void end_process_work();

// Registers the one exit hook, which runs end_process_work; the start-up code calls it first,
// before it hands anything to a step. The hook runs after the objects made later have been
// destroyed, so the work handed to it holds what it uses (or uses what is never destroyed).
// Later calls do nothing.
void install_exit_hook();

}  // namespace kasanemi
