#pragma once
// The report's own images (progress picture, preview toolbar), found through kit::Bitmap.

namespace quarvel::report {

// Registers the images; cheap to call again.
void InitResources();

}  // namespace quarvel::report
