// The hook manager: routes the messages of a window to the methods subscribed
// for it, hands out private message ids, and serves subscribers of the
// low-level keyboard hook.
//
// The owner of a hook is the object a window belongs to (the application object
// for the application window, a form's controller for a form window); the
// window procedure of that window calls CallHooks and CallPostHooks with it.
// Hooks are added, removed and called on the GUI thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <unordered_map>

#include "kxMessages.h"
#include "kxMethod.h"
#include "qpTypes.h"

// A hook of one message (or of every message) of the owner's window. Setting
// handled keeps the window procedure from its default processing.
using THookHandler = TMethod<void(TWindowHandle window, TWndMessage& message, bool& handled)>;
// A hook called after the default processing.
using TPostHookHandler = TMethod<void(TWindowHandle window, TWndMessage& message)>;
// A subscriber of the low-level keyboard hook; setting handled swallows the key.
using TKeyboardHookHandler = TMethod<void(uintptr_t wParam, intptr_t lParam, bool& handled)>;

class TMsgHook : public TCommonRefObject {
public:
  TMsgHook(TCommonObject* owner, uint32_t messageID, const THookHandler& handler)
      : Owner(owner), MessageID(messageID), Handler(handler) {}
  TMsgHook(TCommonObject* owner, const TPostHookHandler& postHandler) : Owner(owner), PostHandler(postHandler) {}

  TMsgHook* Next = nullptr;
  TCommonObject* const Owner;
  const uint32_t MessageID = 0;  // not consulted in the lists of all-message and post hooks
  const THookHandler Handler;
  const TPostHookHandler PostHandler;
  // Set when the hook leaves its list; a call in progress does not reach it.
  bool Removed = false;
  TMsgHook* RetiredNext = nullptr;
};

class TLLKbdHook : public TCommonRefObject {
public:
  explicit TLLKbdHook(const TKeyboardHookHandler& handler) : Handler(handler) {}
  TLLKbdHook* Next = nullptr;
  const TKeyboardHookHandler Handler;
  bool Removed = false;
  TLLKbdHook* RetiredNext = nullptr;
};

class THookManager : public TCommonObject {
public:
  // A new private message id (interlocked): 5121, 5122 and so on. Private ids
  // lie in the WM_USER range and mean something only inside the process.
  virtual int32_t NewMessageID() = 0;
  // The id recorded for name, else a new one recorded under it.
  virtual int32_t GetNamedMessageID(const WideString& name) = 0;
  // A hook of every message of the owner's window.
  virtual TMsgHook* AddHook(TCommonObject* owner, const THookHandler& handler) = 0;
  virtual void RemoveHook(TCommonObject* owner, const THookHandler& handler) = 0;
  // One hook per message id; returns the last one made.
  virtual TMsgHook* AddMessageHooks(TCommonObject* owner, std::span<const uint32_t> messages,
                                    const THookHandler& handler) = 0;
  virtual void RemoveMessageHooks(TCommonObject* owner, std::span<const uint32_t> messages,
                                  const THookHandler& handler) = 0;
  // Calls the owner's all-message hooks, then the hooks of message.Msg, each
  // list newest first. Every matching hook is called; handled only tells the
  // window procedure to skip its default processing.
  virtual void CallHooks(TCommonObject* owner, TWindowHandle window, TWndMessage& message, bool& handled) = 0;
  virtual TMsgHook* AddPostHook(TCommonObject* owner, const TPostHookHandler& handler) = 0;
  virtual void RemovePostHook(TCommonObject* owner, const TPostHookHandler& handler) = 0;
  // The owner's post hooks, newest first, after the default processing.
  virtual void CallPostHooks(TCommonObject* owner, TWindowHandle window, TWndMessage& message) = 0;
  // The first subscriber installs the system's low-level keyboard hook (an
  // EOSError when the system refuses it), the last one removes it.
  virtual void AddKeyboardHook(const TKeyboardHookHandler& handler) = 0;
  virtual void RemoveKeyboardHook(const TKeyboardHookHandler& handler) = 0;
};

class TPrivateHookManager : public THookManager {
public:
  static constexpr int32_t FirstPrivateID = 5120;  // the counter's start: the first id is 5121
  static constexpr size_t BucketCount = 256;

  int32_t NewMessageID() override;
  int32_t GetNamedMessageID(const WideString& name) override;
  TMsgHook* AddHook(TCommonObject* owner, const THookHandler& handler) override;
  void RemoveHook(TCommonObject* owner, const THookHandler& handler) override;
  TMsgHook* AddMessageHooks(TCommonObject* owner, std::span<const uint32_t> messages,
                            const THookHandler& handler) override;
  void RemoveMessageHooks(TCommonObject* owner, std::span<const uint32_t> messages,
                          const THookHandler& handler) override;
  void CallHooks(TCommonObject* owner, TWindowHandle window, TWndMessage& message, bool& handled) override;
  TMsgHook* AddPostHook(TCommonObject* owner, const TPostHookHandler& handler) override;
  void RemovePostHook(TCommonObject* owner, const TPostHookHandler& handler) override;
  void CallPostHooks(TCommonObject* owner, TWindowHandle window, TWndMessage& message) override;
  void AddKeyboardHook(const TKeyboardHookHandler& handler) override;
  void RemoveKeyboardHook(const TKeyboardHookHandler& handler) override;

  // The procedure of the low-level keyboard hook: for code >= 0 every subscriber
  // from the newest; 1 (the key is swallowed) when one set handled, else the
  // next hook's answer. Lets no exception out: it runs under the system's frames.
  intptr_t KeyboardHookProc(int32_t code, uintptr_t wParam, intptr_t lParam) noexcept;
  bool KeyboardHookInstalled() const { return FKeyboardHook != nullptr; }

protected:
  void Dispose() override;

private:
  class TWalk;
  static size_t BucketOf(uint32_t messageID) { return messageID & 0xFF; }
  template <class T>
  T* Link(T*& head, T* hook);
  // Unlinks the first hook that matches; asserts "UnHook error" when none does.
  template <class T, class Match>
  void Unlink(T*& head, Match match);
  void Retire(TMsgHook* hook);
  void Retire(TLLKbdHook* hook);
  void ReleaseRetired();

  std::atomic<int32_t> FIDCounter{FirstPrivateID};
  std::unordered_map<WideString, int32_t> FNames;
  TMsgHook* FBuckets[BucketCount] = {};
  TMsgHook* FAllMessageHooks = nullptr;
  TMsgHook* FPostHooks = nullptr;
  void* FKeyboardHook = nullptr;
  void* FKeyboardThunk = nullptr;
  TLLKbdHook* FKeyboardHooks = nullptr;
  // Calls in progress. A hook removed meanwhile is kept (retired) until the
  // last call has ended, so that a walk never steps onto a freed hook.
  int32_t FWalks = 0;
  TMsgHook* FRetiredHooks = nullptr;
  TLLKbdHook* FRetiredKeyboardHooks = nullptr;
};

// The global hook manager (made by the unit's start-up).
extern THookManager* HookManager;

// The system's side of the keyboard hook (winHooks.cpp, posixHooks.cpp).
namespace kxHooksOS {
// Installs a low-level keyboard hook that calls manager->KeyboardHookProc;
// false when the system refuses it.
bool InstallKeyboardHook(TPrivateHookManager* manager, void*& hook, void*& thunk);
void RemoveKeyboardHook(void*& hook, void*& thunk);
intptr_t CallNextKeyboardHook(int32_t code, uintptr_t wParam, intptr_t lParam);
}  // namespace kxHooksOS

void kxHooksInitialize();
void kxHooksFinalize();
