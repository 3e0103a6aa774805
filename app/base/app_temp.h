#pragma once
#include <QtCore/QString>

// The app's private temporary folder (0700): "dorvo" in the user's runtime folder, which outlives one
// window but not the session; "tmp" under the application-support folder when there is none, and
// while tests point that folder elsewhere. Short-lived files (the camera's photo and its marker,
// rendered speech) go here, never into a shared /tmp. An empty text when it cannot be made.
QString appTempDir();
