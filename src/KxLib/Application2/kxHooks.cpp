/*
 * Keeps hooks in singly linked lists with the newest at the head: one for all messages, 256
 * buckets for single messages, one for post hooks and one for the keyboard. Each call of hooks
 * holds a TWalk, counted in FWalks. Removing a hook unlinks it at once, then releases it or,
 * during a walk, parks it on a retired chain that the end of the outermost walk empties. The lists
 * have no lock; only the id counter is atomic.
 */
#include "kxHooks.h"

THookManager* HookManager = nullptr;

// Counts one call of hooks in progress; the end of the last one releases the
// hooks removed meanwhile.
class TPrivateHookManager::TWalk {
public:
  explicit TWalk(TPrivateHookManager& manager) : FManager(manager) { ++FManager.FWalks; }
  ~TWalk() {
    // A handler can cause a further message and so a nested walk: the count goes 1, 2, 1, 0 and
    // hooks are released only at 0. Being a destructor, this also runs when a handler throws.
    if (--FManager.FWalks == 0) FManager.ReleaseRetired();
  }
  TWalk(const TWalk&) = delete;
  TWalk& operator=(const TWalk&) = delete;

private:
  TPrivateHookManager& FManager;
};

int32_t TPrivateHookManager::NewMessageID() { return FIDCounter.fetch_add(1) + 1; }

int32_t TPrivateHookManager::GetNamedMessageID(const WideString& name) {
  auto it = FNames.find(name);
  if (it != FNames.end()) return it->second;
  int32_t id = NewMessageID();
  FNames.emplace(name, id);
  return id;
}

template <class T>
T* TPrivateHookManager::Link(T*& head, T* hook) {
  // A hook added during a walk of the same list lands ahead of the current position, so that walk
  // does not reach it.
  hook->Next = head;
  head = hook;
  return hook;
}

template <class T, class Match>
void TPrivateHookManager::Unlink(T*& head, Match match) {
  // link is the pointer that leads to the hook, either head or the Next of its predecessor, so
  // removing the head needs no special case.
  for (T** link = &head; *link; link = &(*link)->Next) {
    T* hook = *link;
    if (!match(hook)) continue;
    *link = hook->Next;
    Retire(hook);
    // One hook goes per call, the newest match: a handler added twice has to be removed twice.
    return;
  }
  KX_ASSERT_MSG(false, "UnHook error");
}

namespace {

// A hook leaves its list at once; while calls are in progress it stays alive,
// with its link to the hooks after it, until the last call has ended.
template <class T>
void RetireHook(T* hook, T*& retired, int32_t walks) {
  // Next is left as it is. In a list A, B, C where A removes itself and then B during a call, A
  // still leads to B; the walk skips B by this flag and reaches C.
  hook->Removed = true;
  if (walks > 0) {
    hook->RetiredNext = retired;
    retired = hook;
  } else {
    ReleaseObject(hook);
  }
}

// Releases every hook of a chain linked through the field Link.
template <class T, T* T::*Link>
void ReleaseChain(T*& head) {
  while (T* hook = head) {
    head = hook->*Link;
    ReleaseObject(hook);
  }
}

}  // namespace

void TPrivateHookManager::Retire(TMsgHook* hook) { RetireHook(hook, FRetiredHooks, FWalks); }

void TPrivateHookManager::Retire(TLLKbdHook* hook) { RetireHook(hook, FRetiredKeyboardHooks, FWalks); }

void TPrivateHookManager::ReleaseRetired() {
  ReleaseChain<TMsgHook, &TMsgHook::RetiredNext>(FRetiredHooks);
  ReleaseChain<TLLKbdHook, &TLLKbdHook::RetiredNext>(FRetiredKeyboardHooks);
}

TMsgHook* TPrivateHookManager::AddHook(TCommonObject* owner, const THookHandler& handler) {
  return Link(FAllMessageHooks, New<TMsgHook>(owner, 0, handler));
}

void TPrivateHookManager::RemoveHook(TCommonObject* owner, const THookHandler& handler) {
  Unlink(FAllMessageHooks, [&](TMsgHook* h) { return h->Owner == owner && h->Handler == handler; });
}

TMsgHook* TPrivateHookManager::AddMessageHooks(TCommonObject* owner, std::span<const uint32_t> messages,
                                               const THookHandler& handler) {
  TMsgHook* last = nullptr;
  for (uint32_t id : messages) last = Link(FBuckets[BucketOf(id)], New<TMsgHook>(owner, id, handler));
  return last;
}

void TPrivateHookManager::RemoveMessageHooks(TCommonObject* owner, std::span<const uint32_t> messages,
                                             const THookHandler& handler) {
  // Ids share a bucket when their low bytes agree, as 257 and 5121 do in bucket 1, so the id is
  // compared too.
  for (uint32_t id : messages)
    Unlink(FBuckets[BucketOf(id)],
           [&](TMsgHook* h) { return h->Owner == owner && h->MessageID == id && h->Handler == handler; });
}

void TPrivateHookManager::CallHooks(TCommonObject* owner, TWindowHandle window, TWndMessage& message,
                                    bool& handled) {
  TWalk walk(*this);
  for (TMsgHook* h = FAllMessageHooks; h; h = h->Next)
    if (!h->Removed && h->Owner == owner) h->Handler(window, message, handled);
  // Read after the all-message hooks, so one that changed Msg decides which bucket runs. The copy
  // keeps that choice fixed during the second loop.
  const uint32_t msg = message.Msg;
  for (TMsgHook* h = FBuckets[BucketOf(msg)]; h; h = h->Next)
    if (!h->Removed && h->Owner == owner && h->MessageID == msg) h->Handler(window, message, handled);
}

TMsgHook* TPrivateHookManager::AddPostHook(TCommonObject* owner, const TPostHookHandler& handler) {
  return Link(FPostHooks, New<TMsgHook>(owner, handler));
}

void TPrivateHookManager::RemovePostHook(TCommonObject* owner, const TPostHookHandler& handler) {
  Unlink(FPostHooks, [&](TMsgHook* h) { return h->Owner == owner && h->PostHandler == handler; });
}

void TPrivateHookManager::CallPostHooks(TCommonObject* owner, TWindowHandle window, TWndMessage& message) {
  TWalk walk(*this);
  for (TMsgHook* h = FPostHooks; h; h = h->Next)
    if (!h->Removed && h->Owner == owner) h->PostHandler(window, message);
}

void TPrivateHookManager::AddKeyboardHook(const TKeyboardHookHandler& handler) {
  // Installing comes before linking, so after a refusal the list is still empty and the next call
  // tries again.
  if (!FKeyboardHooks && !kxHooksOS::InstallKeyboardHook(this, FKeyboardHook, FKeyboardThunk)) RaiseOSError();
  Link(FKeyboardHooks, New<TLLKbdHook>(handler));
}

void TPrivateHookManager::RemoveKeyboardHook(const TKeyboardHookHandler& handler) {
  Unlink(FKeyboardHooks, [&](TLLKbdHook* h) { return h->Handler == handler; });
  // The thunk may be the one running now: it is never returned into.
  if (!FKeyboardHooks) kxHooksOS::RemoveKeyboardHook(FKeyboardHook, FKeyboardThunk);
}

intptr_t TPrivateHookManager::KeyboardHookProc(int32_t code, uintptr_t wParam, intptr_t lParam) noexcept {
  if (code >= 0) {
    bool handled = false;
    try {
      TWalk walk(*this);
      for (TLLKbdHook* h = FKeyboardHooks; h; h = h->Next)
        if (!h->Removed) h->Handler(wParam, lParam, handled);
    } catch (const Exception& e) {
      ShowExceptionBox(&e, e.RaiseAddress());
    } catch (const std::exception& e) {
      ShowExceptionBox(&e, nullptr);
    }
    // handled lives outside the try, so a key marked before a subscriber threw is still swallowed;
    // the older subscribers were not called.
    if (handled) return 1;
  }
  return kxHooksOS::CallNextKeyboardHook(code, wParam, lParam);
}

void TPrivateHookManager::Dispose() {
  // The system must stop calling before the hooks it would reach are released.
  if (FKeyboardHook) kxHooksOS::RemoveKeyboardHook(FKeyboardHook, FKeyboardThunk);
  ReleaseChain<TLLKbdHook, &TLLKbdHook::Next>(FKeyboardHooks);
  for (TMsgHook*& bucket : FBuckets) ReleaseChain<TMsgHook, &TMsgHook::Next>(bucket);
  ReleaseChain<TMsgHook, &TMsgHook::Next>(FAllMessageHooks);
  ReleaseChain<TMsgHook, &TMsgHook::Next>(FPostHooks);
  ReleaseRetired();
  THookManager::Dispose();
}

void kxHooksInitialize() { HookManager = New<TPrivateHookManager>(); }

void kxHooksFinalize() { FreeAndNil(HookManager); }
