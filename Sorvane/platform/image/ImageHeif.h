#pragma once

// libheif's one-time set-up, shared by the HEIF reader and writer. Internal to the image layer.

namespace sorvane {

// Loads libheif's codecs once per process, whichever thread asks first.
void ensureHeifInitialised();

} // namespace sorvane
