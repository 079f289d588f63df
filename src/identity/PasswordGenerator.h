#pragma once

#include <string>

// A throwaway password for accounts that sign in with an e-mailed code: the pool needs some
// password, and nobody ever types this one. Ten characters, each drawn uniformly from the ASCII
// letters and digits with the kernel's CSPRNG, so it cannot be guessed from earlier ones.
std::string generatePassword();
