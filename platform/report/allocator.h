#pragma once
// How the process's allocator keeps memory it has freed. Called once, first thing in main().

namespace odv::report {

// A document's pages are painted on a thread of their own (PdfSink), which allocates from an
// allocator pool of its own. With the allocator's starting thresholds that pool hands the memory
// of each page back to the system as the page is done and asks for it again with the next, and
// painting a long report runs at two thirds of its speed. From the start, the thresholds are set
// where the allocator's own adjustment would at most take them (blocks from 32 MB on mapped
// apart; up to 64 MB of freed room kept), so the memory of a page is used again for the next.
void keepFreedMemoryForReuse();

} // namespace odv::report
