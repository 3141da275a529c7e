// Cropconv: run in a working folder, converts its crops table to the current layout.
#include "converters/Cropconv/cropconv.h"

int main(int argc, char** argv)
{
    return odv::conv::runConverter(argc, argv, odv::cropconv::conversion());
}
