#pragma once
// Opening web addresses: the host's "brisko/links" channel opens them in the default browser.
#include <QtCore/QString>
#include <qcoro/qcorotask.h>

namespace kit {
class BinaryMessenger;
}

class QWidget;

// Sends an http or https address that has a host to the host; anything else (mail addresses, file paths,
// other schemes, text that is no address) is ignored, and so is any failure of the channel. Never throws.
QCoro::Task<void> openLink(QString address);
// The same for a link the user cannot do without (a page of the account service): when it could not be
// opened, a toast over `context` says so and names the address.
QCoro::Task<void> openLinkOrSay(QWidget* context, QString address);

// The messenger the links go through; null: the running engine's (tests pass one end of a pair).
void setLinksMessenger(kit::BinaryMessenger* messenger);
