/*
 * Asks for focus on X11 in one of two ways. When the root window's _NET_SUPPORTED list names
 * _NET_ACTIVE_WINDOW, the window manager is asked through a client message; otherwise input focus
 * is set directly. Both use the connection Qt already holds.
 */
#include "host/services/window_activation.h"

#include <QtGui/QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <QtWidgets/QWidget>
#include <algorithm>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>

namespace {

// xcb replies are allocated with malloc and owned by the caller, hence free as the deleter.
template <typename T> using Reply = std::unique_ptr<T, decltype(&free)>;

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    Reply<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, quint16(std::strlen(name)), name), nullptr), &free);
    return r ? r->atom : XCB_ATOM_NONE;
}

bool windowManagerActivates(xcb_connection_t* c, xcb_window_t root, xcb_atom_t activeWindow)
{
    Reply<xcb_get_property_reply_t> r(
        xcb_get_property_reply(
            c, xcb_get_property(c, 0, root, atom(c, "_NET_SUPPORTED"), XCB_ATOM_ATOM, 0, 4096), nullptr),
        &free);
    // A missing property comes back with format 0, so it counts as no support.
    if (!r || r->format != 32)
        return false;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(r.get()));
    // The length is in bytes and an atom takes four: 240 bytes hold 60 atoms.
    const int n = xcb_get_property_value_length(r.get()) / 4;
    return std::find(atoms, atoms + n, activeWindow) != atoms + n;
}

} // namespace

void activateOnX11(QWidget& window)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    xcb_connection_t* c = x11->connection();
    const xcb_window_t w = xcb_window_t(window.winId());
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t activeWindow = atom(c, "_NET_ACTIVE_WINDOW");
    if (windowManagerActivates(c, root, activeWindow)) {
        // Source 2: a request on the user's behalf, as a task bar makes it.
        xcb_client_message_event_t event {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = w;
        event.type = activeWindow;
        event.data.data32[0] = 2;
        event.data.data32[1] = XCB_CURRENT_TIME;
        // Sent to the root with the substructure masks, since that is where a window manager
        // listens for such requests.
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
            reinterpret_cast<const char*>(&event));
    } else {
        // No window manager: the window was mapped by the requests before this one, so focus
        // can be set directly. A refusal is of no consequence and is not reported.
        xcb_discard_reply(c, xcb_set_input_focus_checked(c, XCB_INPUT_FOCUS_PARENT, w, XCB_CURRENT_TIME).sequence);
    }
    // xcb buffers requests; without the flush this one could sit unsent.
    xcb_flush(c);
}
