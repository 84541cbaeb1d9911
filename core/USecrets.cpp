#include "core/USecrets.h"

#include <sys/prctl.h>

void KeepSecretsOutOfCoreDumps() {
    // Cannot fail for the value 0; a kernel without the call would refuse it, and there is
    // nothing better to do then.
    (void)prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

bool SecretsKeptOutOfCoreDumps() {
    return prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0;
}
