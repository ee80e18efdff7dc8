#pragma once

// Private to the object model's sources: how a PdfObject holds its qpdf object.

#include "platform/pdf/PdfObject.h"

// qpdf 11 asks its users to say they no longer rely on its old smart pointer.
#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <memory>

namespace sorvane {

struct PdfObject::Impl {
    std::shared_ptr<QPDF> document;
    mutable QPDFObjectHandle handle;
    QByteArray identity;
};

// Wraps a handle of the document, giving it its identity.
PdfObject makePdfObject(const std::shared_ptr<QPDF>& document, QPDFObjectHandle handle);

} // namespace sorvane
