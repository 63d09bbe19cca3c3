// The sample product's standalone application: prints one line and ends, so that a test
// (or a person) can start the installed copy and see that it runs.
#include <cstdio>

int main()
{
    std::puts ("Ombrix sample application " OMBRIX_SAMPLE_VERSION);
    return 0;
}
