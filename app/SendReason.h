#pragma once

#include "gateway/Inet.h"

#include <QString>
#include <chrono>

// What the user is told of how a send's transfer ended, beside the status line's state.
QString sendReason(const gateway::TransferResult& result, const QUrl& gatewayUrl,
                   std::chrono::milliseconds timeout);
