#pragma once

// libheif's one-time set-up and the owners of its handles, shared by the HEIF reader and writer. Internal to
// the image layer.

#include <memory>

struct heif_context;
struct heif_image;
struct heif_image_handle;

namespace sorvane {

// Loads libheif's codecs once per process, whichever thread asks first.
void ensureHeifInitialised();

struct HeifContextDeleter {
    void operator()(heif_context* context) const;
};
struct HeifImageDeleter {
    void operator()(heif_image* image) const;
};
struct HeifHandleDeleter {
    void operator()(heif_image_handle* handle) const;
};
using HeifContext = std::unique_ptr<heif_context, HeifContextDeleter>;
using HeifImage = std::unique_ptr<heif_image, HeifImageDeleter>;
using HeifHandle = std::unique_ptr<heif_image_handle, HeifHandleDeleter>;

} // namespace sorvane
