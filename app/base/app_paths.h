#pragma once
#include <QtCore/QString>

// The per-user application-support folder shared by every store of the app (cache, outbox, clock,
// celebrations ...). Found and made (0700, with parents) once per process; an empty text when that
// failed, and every later call gives the same empty text.
QString appSupportDir();

// Creates `path` (with parents) and narrows it to the owner; false when it cannot be made.
bool makePrivateDir(const QString& path);

// Files the app writes into its folder are readable by the owner only.
void makePrivateFile(const QString& path);

// Tests point the folder somewhere fresh; an empty text forgets the remembered one, so the next
// call looks it up again.
void setAppSupportDirForTesting(const QString& path);
