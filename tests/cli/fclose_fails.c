/* Loaded with LD_PRELOAD into kivero-cli by the tests: closing standard
 * output fails after the bytes were handed over, as a network file system
 * reports a write it could not complete only when the file is closed.
 * Every other stream closes as usual. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>

int fclose(FILE* stream) {
    int (*real)(FILE*) = (int (*)(FILE*))dlsym(RTLD_NEXT, "fclose");
    if (stream != stdout) return real(stream);
    real(stream);
    errno = EIO;
    return EOF;
}
