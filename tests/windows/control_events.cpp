// A program that waits for a console control event the way the encryption
// command does, for check_control_events.sh to send it one: it catches the
// stop signals, says "waiting", and once one has come tells its number and
// name and ends with 128 + that number, as the command's run does.

#include <windows.h>

#include <cstdio>

#include "platform/process.h"

int main() {
  platform::CatchStopSignals();
  std::printf("waiting\n");
  std::fflush(stdout);
  // Woken by the event, not timed by it: the bound only ends a run that
  // is never sent one.
  for (int i = 0; i < 6000 && platform::StopSignal() == 0; ++i) Sleep(10);
  const int signal = platform::StopSignal();
  std::printf("%d %s\n", signal, platform::SignalName(signal));
  std::fflush(stdout);
  return signal == 0 ? 1 : 128 + signal;
}
