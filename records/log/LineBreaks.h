#pragma once

#include <QByteArray>
#include <QByteArrayView>

// The text with every line break made CR LF: a CR LF stays, a lone CR gains its LF and a lone LF
// its CR; every other byte passes as it is. A CR at the very end is taken as a lone one, so a
// text read in blocks is given here up to, not including, a CR whose next byte is still unread.
QByteArray mendedLineBreaks(QByteArrayView text);
