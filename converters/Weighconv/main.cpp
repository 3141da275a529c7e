// Weighconv: run in a working folder, converts its weighings table to the current layout.
#include "converters/Weighconv/weighconv.h"

int main(int argc, char** argv)
{
    return odv::conv::runConverter(argc, argv, odv::weighconv::conversion());
}
