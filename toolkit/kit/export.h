/*
 * Exports the marked symbols while KIT_BUILD is defined and imports them otherwise.
 */
#pragma once
#include <QtCore/qglobal.h>

#if defined(KIT_BUILD)
#define KIT_EXPORT Q_DECL_EXPORT
#else
#define KIT_EXPORT Q_DECL_IMPORT
#endif
