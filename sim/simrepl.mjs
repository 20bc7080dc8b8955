// The instrument's MicroPython for the simulator: the WebAssembly port, run by Node, behind the
// simulator's C++ side on standard input and output. `moduleDir` (the folder whose node_modules
// holds the package) and `rawPaste` ("offer", "refuse" or "ignore") are defined in front of
// this text.
//
// Standard input carries frames from the simulator: "D" and a 4-byte little-endian length, then
// that many bytes typed at the REPL; "F", the fence the simulator sends once it has taken a
// soft reset, after which nothing it sent earlier is for this interpreter; "U", the instrument
// is back from an unplug (answered with a "U" frame once a fresh interpreter is there). Standard output
// carries frames to it: "O" and a length, then the interpreter's output; "P", a raw-paste begins
// (the simulator sends the window notices as it reads the line, until a Ctrl-D or Ctrl-C, so that
// a host waits for no more than the line); "R", MicroPython asked for a soft reset (Ctrl-D at an
// empty prompt or an empty raw REPL); "B" and a length, the bytes that came after that Ctrl-D,
// which belong to the command loop again. Every frame has the 4-byte length, 0 if nothing
// follows.
//
// The interpreter runs in a worker thread that takes the typed bytes from a ring shared with
// this thread, so that this thread always reads on: a Ctrl-C reaches the running code (as the
// instrument's UART interrupt delivers it), and nothing typed meanwhile is lost or reordered.
// Each interpreter (after a soft reset, or in place of one stuck in code that never gives
// control back) is a new worker; the files survive in a copy kept here.
import fs from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { MessageChannel, Worker, receiveMessageOnPort } from "node:worker_threads";

const kRing = 1 << 20;
// What both sides of the ring share: the control words, and the blocking write of frames to
// standard output. The worker gets this same text in front of its own (it runs as a plain
// script and sees nothing of this module), so the two cannot drift apart.
function sharedParts(fs) {
    const words = {
        W: 0,           // bytes written into the ring, in all (wraps)
        RD: 1,          // bytes the interpreter has taken
        INT_ARRIVED: 2, // Ctrl-C bytes written into the ring
        INT_HANDLED: 3, // ... taken, as an interrupt or as a typed character
        SKIP: 4,        // taken as interrupts, not yet passed over in the ring
        PROGRESS: 5,    // moves while the interpreter takes input or prints
        RAW: 6,         // 1 in the raw REPL
        GO: 7,          // the worker that is to run
        RESET_AT: 8,    // where the soft reset's Ctrl-D ended, in ring bytes
        DEAD: 9,        // a waiting place for a worker that has done its part
        OUT_LEN: 10,    // output the worker holds, not yet written
        BUSY: 11,       // 1 while the interpreter takes a byte (runs code, if it takes long)
    };
    const pause = new Int32Array(new SharedArrayBuffer(4));
    // Standard output is non-blocking: a simulator that reads slowly makes it wait, never lose.
    function writeAll(bytes) {
        let done = 0;
        while (done < bytes.length) {
            try {
                done += fs.writeSync(1, bytes, done, bytes.length - done);
            } catch (e) {
                if (e.code !== "EAGAIN")
                    throw e;
                Atomics.wait(pause, 0, 0, 1);
            }
        }
    }
    return { ...words, pause, writeAll };
}
const { W, RD, INT_ARRIVED, INT_HANDLED, SKIP, PROGRESS, RAW, GO, RESET_AT, DEAD, OUT_LEN, BUSY,
        writeAll } = sharedParts(fs);

const ctlBuffer = new SharedArrayBuffer(16 * 4);
const ctl = new Int32Array(ctlBuffer);
const ringBuffer = new SharedArrayBuffer(kRing);
const kOut = 4096;
// Shared, so that what a stuck interpreter printed last still goes out.
const outBuffer = new SharedArrayBuffer(kOut);
const ring = new Uint8Array(ringBuffer);
const entry = pathToFileURL(path.join(moduleDir, "node_modules", "@micropython",
                                      "micropython-webassembly-pyscript", "micropython.mjs")).href;

// ---- The worker: one interpreter -------------------------------------------------------
function workerMain() {
    const { workerData, parentPort, receiveMessageOnPort } = require("node:worker_threads");
    const fs = require("node:fs");
    const path = require("node:path");
    const { gen, entry, rawPaste, files } = workerData;
    const ctl = new Int32Array(workerData.ctlBuffer);
    const ring = new Uint8Array(workerData.ringBuffer);
    const mask = ring.length - 1;
    const { W, RD, INT_ARRIVED, INT_HANDLED, SKIP, PROGRESS, RAW, GO, RESET_AT, DEAD, OUT_LEN,
            BUSY, pause, writeAll } = sharedParts(fs);
    function frame(type, payload) {
        const b = Buffer.allocUnsafe(5 + (payload ? payload.length : 0));
        b[0] = type.charCodeAt(0);
        b.writeUInt32LE(payload ? payload.length : 0, 1);
        if (payload)
            b.set(payload, 5);
        writeAll(b);
    }

    let M = null;
    let muted = true;
    const out = new Uint8Array(workerData.outBuffer);
    let outLen = 0;
    let lastFlush = 0;
    let stripOk = 0; // raw-paste: the "OK" of the plain raw REPL that runs the code is not said
    const tail = new Uint8Array(32);
    let tailLen = 0;
    function flush() {
        if (outLen === 0)
            return;
        frame("O", out.subarray(0, outLen));
        outLen = 0;
        Atomics.store(ctl, OUT_LEN, 0);
        lastFlush = performance.now();
        Atomics.add(ctl, PROGRESS, 1);
    }
    function say(bytes) {
        for (const c of bytes)
            put(c);
    }
    function put(c) {
        if (tailLen === tail.length) {
            tail.copyWithin(0, 1);
            --tailLen;
        }
        tail[tailLen++] = c;
        out[outLen++] = c;
        Atomics.store(ctl, OUT_LEN, outLen);
        if (outLen === out.length || (c === 10 && performance.now() - lastFlush > 5))
            flush();
    }
    function tailEndsWith(text) {
        if (tailLen < text.length)
            return false;
        for (let i = 0; i < text.length; ++i)
            if (tail[tailLen - text.length + i] !== text.charCodeAt(i))
                return false;
        return true;
    }

    // A Ctrl-C that has come while code runs interrupts it, as on the instrument; one that
    // comes at a prompt is a typed character.
    let handled = Atomics.load(ctl, INT_HANDLED);
    let skip = Atomics.load(ctl, SKIP);
    function pollInterrupt() {
        if (Atomics.load(ctl, INT_ARRIVED) === handled || M._mp_hal_get_interrupt_char() !== 3)
            return false;
        Atomics.store(ctl, INT_HANDLED, ++handled);
        Atomics.store(ctl, SKIP, ++skip);
        M._mp_sched_keyboard_interrupt();
        return true;
    }

    // time.sleep waits by asking for the time over and over, and looks at nothing else until
    // the time is up: a Ctrl-C that comes meanwhile moves the clock on by half its range, which
    // ends the wait, and the interpreter raises KeyboardInterrupt on its next instruction.
    let tickOffset = 0;
    const instantiate = WebAssembly.instantiate;
    WebAssembly.instantiate = function (source, imports) {
        const ticks = imports && imports.env && imports.env.mp_js_ticks_ms;
        if (ticks)
            imports.env.mp_js_ticks_ms = () => {
                if (M) {
                    if (pollInterrupt())
                        tickOffset = (tickOffset + 0x80000000) % 0x100000000;
                    if (outLen > 0 && performance.now() - lastFlush > 5)
                        flush();
                }
                return ticks() + tickOffset;
            };
        // This port's C library numbers errors as WebAssembly's does (a missing file is 44);
        // a board's MicroPython numbers them as its own errno module does (ENOENT 2, as on
        // Linux), and so must the instrument, for host tools and scripts that look at e.errno.
        // Only what the system calls return is renumbered: the file system's own code goes on
        // comparing its numbers.
        const numbers = new Map([
            [63, 1], [44, 2], [29, 5], [8, 9], [2, 13], [10, 16], [20, 17], [54, 20], [31, 21],
            [28, 22], [51, 28], [69, 30], [37, 36], [55, 39],
        ]);
        for (const [space, negative] of [["env", true], ["wasi_snapshot_preview1", false]]) {
            const calls = imports && imports[space];
            if (!calls)
                continue;
            for (const name of Object.keys(calls)) {
                const call = calls[name];
                if (typeof call !== "function" ||
                    !(negative ? name.startsWith("__syscall_") : name.startsWith("fd_")))
                    continue;
                calls[name] = function () {
                    const r = call.apply(this, arguments);
                    if (typeof r !== "number")
                        return r;
                    const n = numbers.get(negative ? -r : r);
                    return n === undefined ? r : negative ? -n : n;
                };
            }
        }
        return instantiate.apply(this, arguments);
    };

    function mirror(FS) {
        // The file system hands some paths on with a doubled slash.
        const abs = (p) => path.posix.resolve(FS.cwd(), p);
        // A file opened for writing as it is then (emptied, or as it was to be appended to),
        // then each write: code need not close a file for what it wrote to stay.
        const writable = (stream) =>
            stream.path && (stream.flags & 3) !== 0 && FS.isFile(stream.node.mode);
        const open = FS.open;
        FS.open = function () {
            const stream = open.apply(this, arguments);
            if (writable(stream))
                files.postMessage(
                    { op: "file", path: abs(stream.path), data: FS.readFile(stream.path) });
            return stream;
        };
        const write = FS.write;
        FS.write = function (stream, buffer, offset, length, position) {
            const n = write.apply(this, arguments);
            if (writable(stream) && n > 0)
                files.postMessage({
                    op: "write",
                    path: abs(stream.path),
                    at: typeof position === "number" ? position : stream.position - n,
                    data: buffer.slice(offset, offset + n),
                });
            return n;
        };
        for (const op of ["unlink", "rmdir", "mkdir"]) {
            const f = FS[op];
            FS[op] = function (p) {
                const r = f.apply(this, arguments);
                files.postMessage({ op, path: abs(p) });
                return r;
            };
        }
        const rename = FS.rename;
        FS.rename = function (from, to) {
            const r = rename.apply(this, arguments);
            files.postMessage({ op: "rename", path: abs(from), to: abs(to) });
            return r;
        };
    }

    function feed(c) {
        Atomics.store(ctl, BUSY, 1);
        const r = M._mp_js_repl_process_char(c);
        Atomics.store(ctl, BUSY, 0);
        return r;
    }

    // The raw REPL's state, as far as this side needs it: whether it is on, what the buffer
    // holds so far (its length and first two bytes: a raw-paste request is Ctrl-E, "A", Ctrl-A
    // on an empty buffer), and a raw-paste in progress.
    let raw = false;
    let rawLen = 0;
    const rawFirst = [0, 0];
    let pasting = false;
    let paste = [];
    let pasteChunk = Buffer.allocUnsafe(4096);
    let pasteLen = 0;
    const kWindow = 128;

    function setRaw(on) {
        raw = on;
        rawLen = 0;
        Atomics.store(ctl, RAW, on ? 1 : 0);
    }

    function softReset() {
        flush();
        Atomics.store(ctl, RESET_AT, Atomics.load(ctl, RD));
        frame("R", null);
        for (;;)
            Atomics.wait(ctl, DEAD, 0);
    }

    function runPaste() {
        // Hands the gathered code to the plain raw REPL, which answers as raw-paste does but
        // for its "OK".
        paste.push(Buffer.from(pasteChunk.subarray(0, pasteLen)));
        const code = Buffer.concat(paste);
        paste = [];
        pasteLen = 0;
        pasting = false;
        for (const c of code)
            feed(c);
        if (code.length === 0)
            feed(10);
        stripOk = 2;
        const r = feed(4);
        stripOk = 0;
        rawLen = 0;
        if (r !== 0)
            softReset(); // sys.exit() in the pasted code
    }

    function step(c) {
        if (pasting) {
            if (c === 3 || c === 4) {
                say([4]);
                if (c === 3) {
                    paste = [];
                    pasteLen = 0;
                    pasting = false;
                    say(Buffer.from("\x04KeyboardInterrupt: \r\n\x04>", "latin1"));
                } else {
                    // The end is acknowledged before the code runs, whatever it does then:
                    // code that never gives its thread back would hold the 0x04 back otherwise.
                    flush();
                    runPaste();
                }
                return;
            }
            if (pasteLen === pasteChunk.length) {
                paste.push(Buffer.from(pasteChunk));
                pasteLen = 0;
            }
            pasteChunk[pasteLen++] = c;
            return;
        }
        if (!raw) {
            const r = feed(c);
            if (r !== 0)
                softReset();
            if (c === 1 && tailEndsWith("raw REPL; CTRL-B to exit\r\n>"))
                setRaw(true);
            return;
        }
        if (c === 1 && rawLen === 2 && rawFirst[0] === 5 && rawFirst[1] === 65) {
            feed(3); // clears the raw REPL's buffer, which holds the request
            rawLen = 0;
            if (rawPaste === "refuse") {
                say(Buffer.from("R\x00", "latin1"));
            } else if (rawPaste === "offer") {
                flush();
                frame("P", null);
                say(Buffer.from("R\x01", "latin1"));
                say([kWindow & 0xff, kWindow >> 8, 1]);
                pasting = true;
            }
            return;
        }
        const r = feed(c);
        if (r !== 0)
            softReset();
        if (c === 2)
            setRaw(false);
        else if (c === 1 || c === 3 || c === 4)
            rawLen = 0;
        else {
            if (rawLen < 2)
                rawFirst[rawLen] = c;
            ++rawLen;
        }
    }

    (async () => {
        const { loadMicroPython } = await import(entry);
        const mp = await loadMicroPython({
            stdout: (data) => {
                if (muted)
                    return;
                for (const c of data) {
                    if (stripOk > 0) {
                        --stripOk;
                        continue;
                    }
                    put(c);
                }
                pollInterrupt();
            },
            linebuffer: false,
        });
        M = mp._module;
        // Ready: wait until this worker is the one to run.
        for (;;) {
            const g = Atomics.load(ctl, GO);
            if (g === gen)
                break;
            Atomics.wait(ctl, GO, g);
        }
        let start;
        while (!(start = receiveMessageOnPort(parentPort)))
            Atomics.wait(pause, 0, 0, 1);
        const { files, dirs, rawMode, greeting } = start.message;
        for (const d of dirs)
            try {
                mp.FS.mkdirTree(d);
            } catch (e) {}
        for (const [p, data] of files)
            try {
                mp.FS.mkdirTree(path.posix.dirname(p));
                mp.FS.writeFile(p, data);
            } catch (e) {}
        mirror(mp.FS);
        mp.replInit();
        if (rawMode)
            feed(1);
        setRaw(rawMode);
        handled = Atomics.load(ctl, INT_HANDLED);
        skip = Atomics.load(ctl, SKIP);
        muted = false;
        say(greeting);
        flush();
        let rd = Atomics.load(ctl, RD);
        for (;;) {
            const w = Atomics.load(ctl, W);
            if (w === rd) {
                flush();
                Atomics.wait(ctl, W, w);
                continue;
            }
            while (rd !== w) {
                const c = ring[rd & mask];
                rd = (rd + 1) | 0;
                Atomics.store(ctl, RD, rd);
                Atomics.add(ctl, PROGRESS, 1);
                if (c === 3) {
                    if (skip > 0) {
                        Atomics.store(ctl, SKIP, --skip);
                        continue;
                    }
                    Atomics.store(ctl, INT_HANDLED, ++handled);
                }
                step(c);
            }
        }
    })();
}

// ---- This thread: input, the files, and which worker runs ------------------------------
const files = new Map(); // path -> { data, size }, of the files written
const dirs = new Set();
let generation = 0;
let current = null; // the worker running
let spare = null;   // the next one, loaded and waiting

function newWorker() {
    const gen = ++generation;
    // The worker tells of its files on a channel of their own, which this thread can empty
    // at once when it needs them all.
    const channel = new MessageChannel();
    const worker = new Worker("const sharedParts = " + sharedParts.toString() + ";\n(" +
                                workerMain.toString() + ")()", {
        eval: true,
        execArgv: [], // the worker's code is a plain script, not a module as this one
        workerData: {
            gen, entry, rawPaste, ctlBuffer, ringBuffer, outBuffer, files: channel.port2,
        },
        transferList: [channel.port2],
    });
    worker.gen = gen;
    worker.files = channel.port1;
    worker.files.on("message", fileChanged);
    worker.files.unref();
    worker.on("error", (e) => {
        process.stderr.write(`micropython: ${e.stack || e}\n`);
        process.exit(1);
    });
    worker.unref();
    return worker;
}

function takeFileChanges(worker) {
    for (let m; (m = receiveMessageOnPort(worker.files));)
        fileChanged(m.message);
}

function fileChanged(m) {
    if (m.op === "file") {
        files.set(m.path, { data: m.data, size: m.data.length });
    } else if (m.op === "write") {
        const f = files.get(m.path) || { data: new Uint8Array(0), size: 0 };
        const end = m.at + m.data.length;
        if (end > f.data.length) {
            const grown = new Uint8Array(Math.max(end, 2 * f.data.length));
            grown.set(f.data.subarray(0, f.size));
            f.data = grown;
        }
        f.data.set(m.data, m.at);
        f.size = Math.max(f.size, end);
        files.set(m.path, f);
    } else if (m.op === "unlink") {
        files.delete(m.path);
    } else if (m.op === "mkdir") {
        dirs.add(m.path);
    } else if (m.op === "rmdir") {
        dirs.delete(m.path);
    } else if (m.op === "rename") {
        const moved = (p) => (p === m.path || p.startsWith(m.path + "/"));
        for (const [p, data] of [...files])
            if (moved(p)) {
                files.delete(p);
                files.set(m.to + p.slice(m.path.length), data);
            }
        for (const d of [...dirs])
            if (moved(d)) {
                dirs.delete(d);
                dirs.add(m.to + d.slice(m.path.length));
            }
    }
}

function run(rawMode, greeting) {
    const worker = spare;
    spare = newWorker();
    current = worker;
    worker.postMessage({
        files: [...files].map(([p, f]) => [p, f.data.subarray(0, f.size)]),
        dirs: [...dirs],
        rawMode,
        greeting,
    });
    Atomics.store(ctl, GO, worker.gen);
    Atomics.notify(ctl, GO);
}

// Typed bytes that the ring has no room for yet; standard input waits meanwhile.
let waiting = [];
function toRing(bytes) {
    let w = Atomics.load(ctl, W);
    const free = kRing - ((w - Atomics.load(ctl, RD)) | 0);
    const n = Math.min(free, bytes.length);
    for (let done = 0; done < n;) {
        const at = (w + done) & (kRing - 1);
        const part = Math.min(n - done, kRing - at);
        ring.set(bytes.subarray(done, done + part), at);
        done += part;
    }
    let interrupts = 0;
    for (let i = bytes.indexOf(3); i >= 0 && i < n; i = bytes.indexOf(3, i + 1))
        ++interrupts;
    Atomics.store(ctl, W, (w + n) | 0);
    if (interrupts > 0) {
        Atomics.add(ctl, INT_ARRIVED, interrupts);
        watchInterrupt();
    }
    Atomics.notify(ctl, W);
    return bytes.subarray(n);
}

function typed(bytes) {
    if (waiting.length === 0) {
        const rest = toRing(bytes);
        if (rest.length === 0)
            return;
        bytes = rest;
    }
    waiting.push(bytes);
    process.stdin.pause();
    if (waiting.length === 1)
        setTimeout(drainWaiting, 2);
}

function drainWaiting() {
    while (waiting.length > 0) {
        const rest = toRing(waiting[0]);
        if (rest.length > 0) {
            waiting[0] = rest;
            setTimeout(drainWaiting, 2);
            return;
        }
        waiting.shift();
    }
    process.stdin.resume();
}

// The simulator has taken the soft reset: what came after its Ctrl-D goes back to the command
// loop, and a fresh interpreter waits for the next "exit" with the files of this one.
function fence() {
    if (current) {
        takeFileChanges(current);
        current.terminate();
        current = null;
    }
    const resetAt = Atomics.load(ctl, RESET_AT);
    const w = Atomics.load(ctl, W);
    const back = [];
    for (let i = resetAt; i !== w; i = (i + 1) | 0)
        back.push(ring[i & (kRing - 1)]);
    const rest = Buffer.concat([Buffer.from(back), ...waiting]);
    waiting = [];
    const head = Buffer.alloc(5);
    head[0] = 0x42; // "B"
    head.writeUInt32LE(rest.length, 1);
    writeAll(Buffer.concat([head, rest]));
    for (const i of [W, RD, INT_ARRIVED, INT_HANDLED, SKIP, RAW, RESET_AT, BUSY])
        Atomics.store(ctl, i, 0);
    process.stdin.resume();
    run(false, Buffer.alloc(0));
}

// Code that never prints nor waits (a bare `while True: pass`) never gives the interpreter's
// thread back: after a while the Ctrl-C replaces that interpreter by a fresh one, with the
// files, in the same REPL, and says KeyboardInterrupt for it.
const kStuckMs = 500;
let watching = null;
function watchInterrupt() {
    if (watching)
        return;
    let progress = Atomics.load(ctl, PROGRESS);
    let since = Date.now();
    watching = setInterval(() => {
        if (Atomics.load(ctl, INT_ARRIVED) === Atomics.load(ctl, INT_HANDLED) || !current) {
            clearInterval(watching);
            watching = null;
            return;
        }
        const now = Atomics.load(ctl, PROGRESS);
        if (now !== progress) {
            progress = now;
            since = Date.now();
            return;
        }
        if (Date.now() - since < kStuckMs || Atomics.load(ctl, BUSY) === 0)
            return;
        clearInterval(watching);
        watching = null;
        replaceStuck();
    }, 50);
}

function replaceStuck() {
    const stuck = current;
    current = null;
    stuck.terminate().then(() => {
        takeFileChanges(stuck);
        const printed = Buffer.from(new Uint8Array(outBuffer, 0, Atomics.load(ctl, OUT_LEN)));
        Atomics.store(ctl, OUT_LEN, 0);
        Atomics.store(ctl, BUSY, 0);
        Atomics.add(ctl, INT_HANDLED, 1);
        Atomics.add(ctl, SKIP, 1);
        const rawMode = Atomics.load(ctl, RAW) === 1;
        const traceback = "Traceback (most recent call last):\r\n" +
                          "  File \"<stdin>\", line 1, in <module>\r\n" +
                          "KeyboardInterrupt: \r\n";
        run(rawMode, Buffer.concat([printed, Buffer.from(rawMode ? "\x04" + traceback + "\x04>"
                                                                  : traceback + ">>> ",
                                                          "latin1")]));
    });
}

// The instrument was unplugged and is back: it starts afresh at its command loop, with the
// files it had (they live in its flash). Nothing typed before the unplug counts any more.
function powerCycle() {
    const old = current;
    current = null;
    const fresh = () => {
        waiting = [];
        for (const i of [W, RD, INT_ARRIVED, INT_HANDLED, SKIP, RAW, RESET_AT, BUSY])
            Atomics.store(ctl, i, 0);
        process.stdin.resume();
        writeAll(Buffer.from([0x55, 0, 0, 0, 0])); // "U": the fresh interpreter is there
        run(false, Buffer.alloc(0));
        setImmediate(processInput);
    };
    if (!old) {
        fresh();
        return;
    }
    // Input waits until the old interpreter is gone, so that it does not reach it.
    process.stdin.pause();
    old.terminate().then(() => {
        takeFileChanges(old);
        fresh();
    });
}

let input = Buffer.alloc(0);
function processInput() {
    let at = 0;
    while (at < input.length) {
        const type = input[at];
        if (type === 0x46) { // "F"
            ++at;
            fence();
            continue;
        }
        if (type === 0x55) { // "U"
            ++at;
            input = input.subarray(at);
            at = 0;
            powerCycle();
            if (current === null)
                return; // the rest once the old interpreter is gone
            continue;
        }
        if (input.length - at < 5)
            break;
        const n = input.readUInt32LE(at + 1);
        if (input.length - at - 5 < n)
            break;
        typed(input.subarray(at + 5, at + 5 + n));
        at += 5 + n;
    }
    input = input.subarray(at);
}
process.stdin.on("data", (piece) => {
    input = input.length ? Buffer.concat([input, piece]) : piece;
    processInput();
});
process.stdin.on("end", () => process.exit(0));

spare = newWorker();
run(false, Buffer.alloc(0));
