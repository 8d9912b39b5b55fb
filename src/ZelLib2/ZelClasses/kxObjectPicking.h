// Object picking and extents: the geometric questions slide objects answer
// from their 3-D frame. Where their corners lie in slide space and on the
// screen, whether a screen point hits them through the camera's perspective,
// which object of a tree lies under the mouse, and how large each object
// becomes on the screen over its whole animation (images choose their picture
// level and texts their scale from that).
//
// The members are TZelObject's (kxZelObject.h: GetCorners, GetScreenQuad,
// HitTest, FindObjectAt, HitTestAt, ComputeExtents); this unit holds them and
// the projections they share. The camera is a point in front of the screen
// plane z = 0, at a negative z; a camera at or behind that plane sees nothing,
// hits nothing and magnifies nothing.
#pragma once

#include "kxGeometry.h"

// The point projected from the camera onto the screen plane (a point level
// with the camera counts as 1e-6 in front of it).
TPointF ProjectToScreen(const TPoint3F& camera, const TPoint3F& point);
// Where the ray from the camera through the screen point meets the frame's
// plane (spanned by its X and Y axes). False for a camera at or behind the
// screen plane and for a ray that runs in the plane.
bool IntersectScreenRay(const TPoint3F& camera, const TPointF& screen, const TFrame3D& frame, TPoint3F& point);
