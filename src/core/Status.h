#pragma once

// Outcome of a user-pool operation. PENDING is part of the vocabulary but no operation produces it.
enum class Status { SUCCESS, ERROR, UNCONFIRMED, CONFIRMED, PENDING };
