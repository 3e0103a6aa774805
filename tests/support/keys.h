#pragma once
// Keys a person presses that differ by platform.
#include <QtGui/QKeySequence>
#include <QtTest/QTest>
#include <QtWidgets/QWidget>
#include <gtest/gtest.h>

namespace testsupport {

// The platform's own back key (Alt+Left on a Linux desktop).
inline void pressBack(QWidget* in)
{
    for (const QKeySequence& keys : QKeySequence::keyBindings(QKeySequence::Back))
        if (keys.count() == 1) {
            QTest::keyClick(in, keys[0].key(), keys[0].keyboardModifiers());
            return;
        }
    ADD_FAILURE() << "no back key on this platform";
}

} // namespace testsupport
