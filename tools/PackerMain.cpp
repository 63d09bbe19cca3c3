#include <cstdio>

int main()
{
    std::fputs ("ombrix-pack: not built yet\n", stderr);
    return 1;
}
