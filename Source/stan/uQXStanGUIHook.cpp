/*
 * Supplies the hook behaviour of a process without a GUI and holds the pointer to the installed
 * hook. A null pointer stands for the built-in default, which QXGetGUIHook and QXSetGUIHook put in
 * its place, so callers can use the answer unchecked.
 */
#include "uQXStanGUIHook.h"

#include <atomic>
#include <iostream>

#include "RtlOS.h"
#include "RtlString.h"
#include "RtlThread.h"

namespace Quonix {

String TQXGUIHook::GetProvider() const { return u"Console"; }

bool TQXGUIHook::IsGUIRunning() const { return false; }

bool TQXGUIHook::IsMainThread() const { return Quonix::IsMainThread(); }

bool TQXGUIHook::ProcessMessages(const TQXGUIEventFilter&) { return false; }

void TQXGUIHook::Terminate() {}

int TQXGUIHook::ShowMessage(const String& ACaption, const String& AText, bool) {
  std::cerr << Utf8Encode(ACaption) << ": " << Utf8Encode(AText) << std::endl;
  return 1;  // OK
}

void TQXGUIHook::OpenDocument(const String& ATarget) { ShellOpen(ATarget); }

// The qualified name reaches the free function; unqualified, the call would find this method and
// recurse.
void TQXGUIHook::StartProgram(const String& APath) { Quonix::StartProgram(APath); }

String TQXGUIHook::BrowseForFolder(const String&) { return String(); }

namespace {

TQXGUIHook* DefaultHook() {
  static TQXGUIHook hook;
  return &hook;
}

std::atomic<TQXGUIHook*> GHook{nullptr};
std::atomic<void (*)()> GHookChanged{nullptr};

}  // namespace

TQXGUIHook* QXGetGUIHook() {
  TQXGUIHook* hook = GHook.load(std::memory_order_acquire);
  return hook ? hook : DefaultHook();
}

TQXGUIHook* QXSetGUIHook(TQXGUIHook* AHook) {
  TQXGUIHook* previous = GHook.exchange(AHook, std::memory_order_acq_rel);
  // Runs after the exchange, so the routine already sees the new hook through QXGetGUIHook.
  if (auto changed = GHookChanged.load(std::memory_order_acquire)) changed();
  return previous ? previous : DefaultHook();
}

void QXSetGUIHookChanged(void (*AProc)()) { GHookChanged.store(AProc, std::memory_order_release); }

}  // namespace Quonix
