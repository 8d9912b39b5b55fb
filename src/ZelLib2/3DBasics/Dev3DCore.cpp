/*
 * Implements the shared bookkeeping between a draw device, its stores and the objects registered
 * in them. A link is kept on both sides, as the member's store pointer and the store's list entry,
 * and it can be cut from either end: a freed member leaves its store, and a freed store detaches
 * its members.
 */
#include "Dev3DCore.h"

#include <algorithm>

TEngineFactory EngineFactory = nullptr;
TOffscreenDeviceFactory OffscreenDeviceFactory = nullptr;

std::string ResultCodeText(T3DResultCode code) {
  static const char* const Texts[] = {"Ok", "InvalidCall", "DeviceLost", "Other"};
  return code <= rcOther ? Texts[code] : std::string();
}

T3DMatrix IdentityMatrix() {
  T3DMatrix m{};
  m[0] = m[5] = m[10] = m[15] = 1;
  return m;
}

void T3DStoreMember::LeaveStore() {
  // The pointer is cleared before the removal; a member whose store has already gone holds null
  // and skips it.
  if (TDeviceStore* store = std::exchange(FStore, nullptr)) store->Remove(this);
}

void T3DTexture::Dispose() {
  // After a detach this is the second release, so overrides of ReleasePlatform must tolerate
  // repeated calls.
  ReleasePlatform();
  LeaveStore();
  T3DStoreMember::Dispose();
}

void T3DTexture::StoreGone() {
  ReleasePlatform();
  if (FOnLostDevice) FOnLostDevice();
}

void T3DVertexList::Dispose() {
  ReleasePlatform();
  LeaveStore();
  T3DStoreMember::Dispose();
}

void T3DVertexList::StoreGone() {
  // The callback runs last and therefore finds the platform objects already released.
  ReleasePlatform();
  if (FOnLostDevice) FOnLostDevice();
}

void T3DRenderer::Dispose() {
  LeaveStore();
  T3DStoreMember::Dispose();
}

int32_t T3DEngine::GetShaderLevel(int32_t adapter) {
  const uint32_t vendor = static_cast<uint32_t>(GetCaps("vendor", adapter));
  const uint32_t version = static_cast<uint32_t>(GetCaps("pixelshaderversion", adapter));
  constexpr uint32_t Version2 = 0xFFFF0200, Version3 = 0xFFFF0300;
  if (vendor == 0x8086) return version >= Version3 ? 2 : version >= Version2 ? 1 : 0;
  return version >= Version2 ? 2 : 0;
}

void TDeviceStore::Add(T3DStoreMember* member, std::vector<T3DStoreMember*>& list) {
  KX_ASSERT(member && !member->FStore);
  member->FStore = this;
  list.push_back(member);
}

void TDeviceStore::Remove(T3DStoreMember* member) {
  for (auto* list : {&FRenderers, &FTextures, &FVertexLists}) {
    auto it = std::find(list->begin(), list->end(), member);
    if (it != list->end()) {
      list->erase(it);
      return;
    }
  }
}

// Last first; a member's callback may free other members, which then leave the list.
void TDeviceStore::DetachList(std::vector<T3DStoreMember*>& list) {
  while (!list.empty()) {
    T3DStoreMember* member = list.back();
    // The member is off the list and unlinked before its callback runs, and the loop holds no
    // iterator that a removal could invalidate.
    list.pop_back();
    member->FStore = nullptr;
    member->StoreGone();
  }
}

void TDeviceStore::DetachAll() {
  DetachList(FTextures);
  DetachList(FVertexLists);
  DetachList(FRenderers);
}

void TDeviceStore::Dispose() {
  DetachAll();
  TCommonObject::Dispose();
}

void TDrawDevice::Dispose() {
  // The list is emptied first, so FindStore finds nothing while the stores are being freed.
  std::vector<TCommonObject*> stores = std::move(FStores);
  FStores.clear();
  for (TCommonObject* store : stores) Free(store);
  TCommonObject::Dispose();
}
