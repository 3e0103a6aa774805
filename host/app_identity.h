#pragma once

// The names and version every part of the host reads from QCoreApplication: the settings and
// data folders, and the build that names the keychain item.
void setUpAppIdentity();
