// What the Windows build's Direct3D benchmarks share: waiting for the device,
// so that the work it does on its own threads counts in the iteration that
// asked for it.
#pragma once

#include <windows.h>

#include <d3d9.h>

// Waits until the device has done everything asked so far.
inline void FinishDevice(IDirect3DDevice9* device) {
  IDirect3DQuery9* query = nullptr;
  if (!device || FAILED(device->CreateQuery(D3DQUERYTYPE_EVENT, &query))) return;
  query->Issue(D3DISSUE_END);
  while (query->GetData(nullptr, 0, D3DGETDATA_FLUSH) == S_FALSE) {
  }
  query->Release();
}
