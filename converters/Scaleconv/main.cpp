// Scaleconv: run in a working folder, converts its scale types table to the current layout.
#include "converters/Scaleconv/scaleconv.h"

int main(int argc, char** argv)
{
    return odv::conv::runConverter(argc, argv, odv::scaleconv::conversion());
}
