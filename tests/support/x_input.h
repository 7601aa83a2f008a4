#pragma once
// The pointer and the keyboard of the X server, driven through its XTEST
// extension on a connection of its own: the input goes where the server (and
// a window manager, when one runs) sends it, as the user's would.
#include "support/qt_test.h"

#include <QPoint>
#include <QString>
#include <cstdlib>
#include <memory>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace testsupport {

class XInput {
public:
    static constexpr uint32_t kEscape = 0xff1b;
    static constexpr uint8_t kLeftButton = 1;
    static constexpr uint8_t kRightButton = 3;

    XInput() : m_connection(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_connection))
            return;
        const xcb_setup_t *setup = xcb_get_setup(m_connection);
        m_root = xcb_setup_roots_iterator(setup).data->root;
        m_minKeycode = setup->min_keycode;
        const int count = setup->max_keycode - setup->min_keycode + 1;
        std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> mapping(
            xcb_get_keyboard_mapping_reply(
                m_connection, xcb_get_keyboard_mapping(m_connection, setup->min_keycode, uint8_t(count)), nullptr),
            &std::free);
        if (mapping) {
            const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(mapping.get());
            m_perKeycode = mapping->keysyms_per_keycode;
            m_keysyms.assign(syms, syms + count * m_perKeycode);
        }
    }
    ~XInput() { xcb_disconnect(m_connection); }
    XInput(const XInput &) = delete;
    XInput &operator=(const XInput &) = delete;

    bool isReady() const { return !xcb_connection_has_error(m_connection) && !m_keysyms.empty(); }

    void click(const QPoint &global, uint8_t button = kLeftButton)
    {
        xcb_test_fake_input(m_connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, int16_t(global.x()),
                            int16_t(global.y()), 0);
        xcb_test_fake_input(m_connection, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, m_root, 0, 0, 0);
        xcb_test_fake_input(m_connection, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, m_root, 0, 0, 0);
        sync();
    }

    // A key whose unshifted symbol is `keysym` (a lower-case letter's is its ASCII code).
    void press(uint32_t keysym)
    {
        const uint8_t keycode = keycodeOf(keysym);
        QVERIFY2(keycode != 0, qPrintable(QString::number(keysym, 16)));
        xcb_test_fake_input(m_connection, XCB_KEY_PRESS, keycode, XCB_CURRENT_TIME, m_root, 0, 0, 0);
        xcb_test_fake_input(m_connection, XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, m_root, 0, 0, 0);
        sync();
    }

    // The window that has the server's keyboard focus.
    uint32_t focusWindow()
    {
        std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&std::free)> focus(
            xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr), &std::free);
        return focus ? focus->focus : 0;
    }

private:
    uint8_t keycodeOf(uint32_t keysym) const
    {
        for (size_t i = 0; m_perKeycode > 0 && i < m_keysyms.size(); i += m_perKeycode)
            if (m_keysyms[i] == keysym)
                return uint8_t(m_minKeycode + i / m_perKeycode);
        return 0;
    }

    // Until the server has taken the input.
    void sync() { std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr)); }

    xcb_connection_t *m_connection;
    xcb_window_t m_root = 0;
    uint8_t m_minKeycode = 0;
    int m_perKeycode = 0;
    std::vector<xcb_keysym_t> m_keysyms;
};

} // namespace testsupport
