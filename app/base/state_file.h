#pragma once
// The small files the app keeps its state in (stores, markers, settings) are read whole, most of them
// while it starts. A file far larger than the app ever writes is taken for damaged: it is set aside
// under a name of its own, never read, and the app goes on as if it were not there.
#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <optional>

// Far above what any state file of the app grows to, and quick to read.
constexpr qint64 kStateFileLimit = 1 << 20;

// Moves a damaged file aside to the first free "<path>.bad-<ms>" from now; the new name, or an empty
// text when it could not be moved.
QString setAsideDamaged(const QString& path);

// False when `path` is larger than `limit`: it was set aside (or, failing that, must be left unread).
// True for a missing file.
bool stateFileFits(const QString& path, qint64 limit = kStateFileLimit);

// The bytes of a state file; none when it is missing, cannot be read, or was too large (and so set aside).
std::optional<QByteArray> readStateFile(const QString& path, qint64 limit = kStateFileLimit);

// Where the settings file of this user lives, found without reading it.
QString settingsFilePath();
