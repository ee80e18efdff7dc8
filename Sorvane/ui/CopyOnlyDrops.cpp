/*
 * Rewrites X11 drag messages in place before Qt reads them, so that a proposed move reaches Qt as
 * a copy. install() looks up three atoms over Qt's own connection and registers one static filter.
 * From then on nativeEventFilter() picks the 32-bit client messages out of the native events and
 * lets actionToRead() decide their fifth word.
 */
#include "ui/CopyOnlyDrops.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace sorvane {

namespace {

std::uint32_t internedAtom(xcb_connection_t* connection, const char* name)
{
    // The 0 lets the server create an atom that does not exist yet, so this function returns 0
    // only when the request fails.
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : 0;
}

} // namespace

CopyOnlyDrops::CopyOnlyDrops(const Atoms& atoms)
    : m_atoms(atoms)
{
}

void CopyOnlyDrops::install()
{
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!application)
        return;
    const auto* x11 = application->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    xcb_connection_t* connection = x11->connection();
    // Static because the application keeps only a pointer to the filter and calls it for as long
    // as it runs.
    static CopyOnlyDrops filter({.position = internedAtom(connection, "XdndPosition"),
        .move = internedAtom(connection, "XdndActionMove"),
        .copy = internedAtom(connection, "XdndActionCopy")});
    static bool installed = false;
    if (!installed && filter.m_atoms.position && filter.m_atoms.move && filter.m_atoms.copy) {
        application->installNativeEventFilter(&filter);
        installed = true;
    }
}

std::uint32_t CopyOnlyDrops::actionToRead(std::uint32_t messageType, std::uint32_t action, const Atoms& atoms)
{
    if (messageType == atoms.position && action == atoms.move)
        return atoms.copy;
    return action;
}

bool CopyOnlyDrops::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    // The top bit marks an event sent by another client, as drag messages are: 161 & 0x7f gives
    // 33, the client message type.
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
        return false;
    auto* client = reinterpret_cast<xcb_client_message_event_t*>(event);
    // The fifth word of a position message is the action the source proposes.
    if (client->format == 32)
        client->data.data32[4] = actionToRead(client->type, client->data.data32[4], m_atoms);
    // The toolkit goes on to handle the message, as it now reads.
    return false;
}

} // namespace sorvane
