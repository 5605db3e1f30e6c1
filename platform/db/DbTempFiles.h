// The engine's temporary files: sorts that spill to disk, transient tables, statement journals
// and the temporary database. Internal to platform/db.
//
// SQLite keeps them in unlinked files that go when they are closed; closing one that holds
// gigabytes makes the kernel free all of it, which takes a second and more, and it happens while
// the statement that used it ends: the Cancel of a sort that spilled to disk would wait for it.
// Every connection the layer opens therefore gets its temporary files from a file system layer of
// ours (a VFS that leaves every other file to SQLite's own): a large one is closed on a thread of
// its own, so the statement ends at once. While a watched statement writes one (the merge of a
// sort's spilled runs happens inside one step of the engine, where its progress handler is not
// asked), the watch is asked too, and a stop ends the statement there.
#pragma once

// Makes the layer's VFS the default of the process (with the engine's open of DbEngineOpen.h);
// later calls do nothing.
void DbInstallTempFiles();
