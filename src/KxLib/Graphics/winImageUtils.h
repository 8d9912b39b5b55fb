// The picture panel: a child window that shows a thumbnail of a picture file,
// fitted into its client area, never enlarged, on the button-face colour. The
// picture preview of the open-picture file dialog uses it.
#pragma once

#include "kxImage.h"
#include "SysBitmap.h"
#include "winControls.h"

class TImagePanel : public TWinPanel {
public:
  using TWinPanel::TWinPanel;
  LRESULT WndProc(TWndProcArgs& args) override;

  // Clear, then the picture of the file; false (and an empty panel) when it
  // cannot be loaded.
  bool LoadFromFile(const WideString& fileName);
  // Frees the picture and the thumbnail and repaints.
  void Clear();

  TImage* Picture() const { return FPicture.Get(); }
  // The thumbnail made by the last paint (null before one).
  TSysBitmap* Thumbnail() const { return FThumbnail.Get(); }

protected:
  void Dispose() override;

private:
  void Paint(HWND window);
  void DropThumbnail();

  TOwned<TImage> FPicture;
  TOwned<TSysBitmap> FThumbnail;
};

void winImageUtilsInitialize();
