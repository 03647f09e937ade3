#pragma once
// The program's embedded images and icons (looked up through kit::Bitmap) and its version
// block (resources/version.h).

namespace quarvel::resources {

// Registers the embedded images; call once before the first lookup.
void Init();

}  // namespace quarvel::resources
