#pragma once
// The wake-phrase model's four files in a test's support folder: the three models as empty files of
// their exact sizes (or what the test writes into them), and a token list padded to its size.
#include "wake_ctl.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QString>

#include <gtest/gtest.h>

namespace testsupport {

constexpr qint64 kEncoderSize = 26214060;
constexpr qint64 kDecoderSize = 2093080;
constexpr qint64 kJoinerSize = 259417;
constexpr qint64 kTokensSize = 6388;

// Blank lines, which a token list reader skips, fill the list up to `size`.
inline QByteArray paddedTokens(const QByteArray& tokens, qint64 size = kTokensSize)
{
    return tokens + QByteArray(size - tokens.size(), '\n');
}

inline void writeModelFile(const QString& name, const QByteArray& data, qint64 size)
{
    QDir().mkpath(WakeModel::dir());
    QFile file(WakeModel::dir() + QLatin1Char('/') + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(data);
    // Sparse: the size counts, not the bytes.
    file.resize(size);
}

inline void placeWakeModel(const QByteArray& tokens, const QByteArray& encoder = {})
{
    writeModelFile(QStringLiteral("encoder.int8.onnx"), encoder, kEncoderSize);
    writeModelFile(QStringLiteral("decoder.onnx"), {}, kDecoderSize);
    writeModelFile(QStringLiteral("joiner.int8.onnx"), {}, kJoinerSize);
    writeModelFile(QStringLiteral("tokens.txt"), paddedTokens(tokens), kTokensSize);
}

// A vocabulary that spells every phrase.
inline const QByteArray kTinyTokens = QByteArrayLiteral("<blk> 0\n▁о 1\nк 2\nей 3\n▁э 4\nй 5\n▁бри 6\nско 7\n");

} // namespace testsupport
