/*
 * Grabs Ctrl+Alt+Space on every X root window and turns the key events that follow into pressed().
 * install() first reads the server's tables to learn which keycode gives Space and which modifier
 * bits belong to Alt and Num Lock, as these depend on the keyboard setup. It stores the result for
 * nativeEventFilter(), which compares each key event with it. A zero m_keycode means that nothing
 * is grabbed, and both the filter and ungrab() then do nothing.
 */
#include "host/services/hot_key.h"

#include <QtCore/QLoggingCategory>
#include <QtGui/QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <memory>
#include <xcb/xcb.h>

Q_LOGGING_CATEGORY(lcHotKey, "dorvo.hotkey")

namespace {

constexpr quint32 kSpace = 0x0020;
constexpr quint32 kNumLock = 0xff7f;
constexpr quint32 kAltL = 0xffe9;
constexpr quint32 kAltR = 0xffea;
// Shift, Lock, Control and Mod1..Mod5: the bits of a key event's state that are modifiers.
constexpr quint16 kModifierBits = 0x00ff;

// XCB replies are allocated with malloc, so they are released with free and not delete.
template <typename T> using Reply = std::unique_ptr<T, decltype(&free)>;

// The symbols lie in one flat list, perKeycode of them for each keycode from minKeycode up. With
// minKeycode 8 and perKeycode 7, keycode 65 starts at (65 - 8) * 7 = 399 and ends at 405.
struct Keymap {
    quint8 minKeycode = 0;
    int perKeycode = 0;
    QVector<quint32> symbols;

    bool has(quint8 keycode, quint32 keysym) const
    {
        const int base = (keycode - minKeycode) * perKeycode;
        if (keycode < minKeycode || base + perKeycode > symbols.size())
            return false;
        for (int i = 0; i < perKeycode; ++i)
            if (symbols[base + i] == keysym)
                return true;
        return false;
    }
};

Keymap readKeymap(xcb_connection_t* c)
{
    const xcb_setup_t* setup = xcb_get_setup(c);
    Keymap map;
    map.minKeycode = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    Reply<xcb_get_keyboard_mapping_reply_t> reply(
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, setup->min_keycode, count), nullptr), &free);
    // The map then keeps perKeycode at 0, which keycodeOf() checks before dividing by it; no key
    // is found and install() gives up.
    if (!reply)
        return map;
    map.perKeycode = reply->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.get());
    const int n = xcb_get_keyboard_mapping_keysyms_length(reply.get());
    map.symbols = QVector<quint32>(syms, syms + n);
    return map;
}

quint8 keycodeOf(const Keymap& map, quint32 keysym)
{
    if (map.perKeycode == 0)
        return 0;
    const int count = int(map.symbols.size()) / map.perKeycode;
    for (int i = 0; i < count; ++i)
        if (map.has(quint8(map.minKeycode + i), keysym))
            return quint8(map.minKeycode + i);
    // Zero can stand for "none" because X keycodes start at 8.
    return 0;
}

// The modifier bit (Mod1..Mod5 and the rest) whose keys produce one of the keysyms; 0 when none.
quint16 modifierOf(xcb_connection_t* c, const Keymap& map, std::initializer_list<quint32> keysyms)
{
    Reply<xcb_get_modifier_mapping_reply_t> reply(
        xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr), &free);
    if (!reply)
        return 0;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply.get());
    const int per = reply->keycodes_per_modifier;
    // The table has eight rows of "per" keycodes, in the order of the modifier bits; unused places
    // hold 0 and are skipped. A match in row 3, for example, gives 1 << 3 = 0x08, which is Mod1.
    for (int mod = 0; mod < 8; ++mod)
        for (int i = 0; i < per; ++i)
            for (quint32 sym : keysyms)
                if (codes[mod * per + i] && map.has(codes[mod * per + i], sym))
                    return quint16(1u << mod);
    return 0;
}

} // namespace

GlobalHotKey::GlobalHotKey(QObject* parent)
    : QObject(parent)
{
}

GlobalHotKey::~GlobalHotKey()
{
    // Set only after a successful install(), so the filter is removed only if it was installed.
    if (m_connection) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
        ungrab();
    }
}

bool GlobalHotKey::install()
{
    const QString platform = QGuiApplication::platformName();
    if (platform.startsWith(QLatin1String("wayland"))) {
        qCInfo(lcHotKey) << "no global hot key under Wayland";
        return false;
    }
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (platform != QLatin1String("xcb") || !x11 || !x11->connection()) {
        qCInfo(lcHotKey) << "no global hot key on the" << platform << "platform";
        return false;
    }
    xcb_connection_t* c = x11->connection();
    const Keymap map = readKeymap(c);
    const quint8 space = keycodeOf(map, kSpace);
    if (!space) {
        qCInfo(lcHotKey) << "no global hot key: the keyboard has no Space key";
        return false;
    }
    const quint16 alt = modifierOf(c, map, { kAltL, kAltR });
    const quint16 numLock = modifierOf(c, map, { kNumLock });
    m_connection = c;
    m_keycode = space;
    // With Alt on Mod1 this is 0x04 | 0x08 = 0x0c. Mod1 is also assumed when neither Alt key is
    // found among the modifiers.
    m_modifiers = XCB_MOD_MASK_CONTROL | (alt ? alt : XCB_MOD_MASK_1);
    m_locks = XCB_MOD_MASK_LOCK | numLock;

    for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it))
        m_roots.append(it.data->root);
    // The chord counts with Caps Lock and Num Lock on or off, so each combination is grabbed.
    const quint16 lockSets[] = { 0, XCB_MOD_MASK_LOCK, numLock, quint16(XCB_MOD_MASK_LOCK | numLock) };
    // Without a Num Lock modifier some sets are equal, which does no harm: the server refuses a
    // grab held by another client, not one repeated by the same client.
    QVector<xcb_void_cookie_t> cookies;
    for (quint32 root : m_roots)
        for (quint16 locks : lockSets)
            // Not owner_events: the press reaches us as the grab's even while our own window has focus.
            cookies.append(
                xcb_grab_key_checked(c, 0, root, m_modifiers | locks, space, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    bool taken = false;
    // The loop does not stop at the first error, because each error has to be collected and freed.
    for (const xcb_void_cookie_t& cookie : cookies) {
        if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
            taken = true;
            free(error);
        }
    }
    if (taken) {
        // Gives back the grabs that did succeed. It must run before the two members are reset, as
        // ungrab() returns early without them.
        ungrab();
        m_connection = nullptr;
        m_keycode = 0;
        qCInfo(lcHotKey) << "no global hot key: another application holds Ctrl+Alt+Space";
        return false;
    }
    QCoreApplication::instance()->installNativeEventFilter(this);
    return true;
}

void GlobalHotKey::ungrab()
{
    if (!m_connection || !m_keycode)
        return;
    // The "any" mask releases all the lock combinations of this key at once.
    for (quint32 root : m_roots)
        xcb_ungrab_key(m_connection, m_keycode, root, XCB_MOD_MASK_ANY);
    xcb_flush(m_connection);
}

bool GlobalHotKey::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t" || !m_keycode)
        return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    // The top bit only marks events sent by another client, so it is masked off before comparing.
    const quint8 kind = event->response_type & 0x7f;
    if (kind != XCB_KEY_PRESS && kind != XCB_KEY_RELEASE)
        return false;
    auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
    if (key->detail != m_keycode || !m_roots.contains(key->event))
        return false;
    // Modifiers are not compared here: Ctrl or Alt may be let go before Space, and m_down must
    // still be cleared.
    if (kind == XCB_KEY_RELEASE) {
        m_down = false;
        m_releasedAt = key->time;
        return true;
    }
    // With Caps Lock (0x02) and Num Lock on Mod2 (0x10), a state of 0x1e loses 0x12 and leaves
    // 0x0c, which matches Ctrl+Alt.
    if ((key->state & kModifierBits & ~m_locks) != m_modifiers)
        return false;
    // A held chord repeats: either as presses alone, or as a release and a press that carry the
    // same time. Only the first press counts.
    const bool repeat = m_down || (m_releasedAt && key->time == m_releasedAt);
    // A release at time 5000 followed by a press at 5000 is a repeat; a press at 5200 is a new
    // one.
    m_down = true;
    if (!repeat)
        Q_EMIT pressed();
    return true;
}
