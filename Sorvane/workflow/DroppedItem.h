#pragma once

#include <QByteArray>
#include <QUrl>

#include <functional>
#include <optional>

namespace sorvane {

// One item of a drop, as the model takes it in: something that may carry a file URL and loads it on
// request. A completion may be called on any thread, at once or later, and exactly once.
class DroppedItem {
public:
    virtual ~DroppedItem() = default;

    // The item has a representation of the file-URL type.
    virtual bool hasFileUrl() const = 0;
    // The item can load its URL as a URL object; otherwise the model asks for the data representation.
    virtual bool canLoadUrlObject() const = 0;
    // Answers the loaded URL, or none when the object is no URL or loading failed.
    virtual void loadUrlObject(std::function<void(std::optional<QUrl>)> completion) = 0;
    // Answers the bytes of the file-URL representation (a URL's text), or none.
    virtual void loadFileUrlData(std::function<void(std::optional<QByteArray>)> completion) = 0;
};

} // namespace sorvane
