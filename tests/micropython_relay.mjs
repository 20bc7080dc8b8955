// Plays the instrument behind a pseudo-terminal for the console tests: the instrument's command
// loop (LF-ended lines, answered as the simulator answers) until "exit", then the real
// MicroPython interpreter (its WebAssembly port), one byte at a time.
//
//   node micropython_relay.mjs MODULE_DIR
//
// The pty's master side is file descriptor 3. MODULE_DIR holds node_modules with the
// interpreter. Prints "ready" once the interpreter is loaded, then one JSON line per command
// line and per piece handed to the interpreter.
import fs from "node:fs";
import path from "node:path";
import { pathToFileURL } from "node:url";

const fd = 3;
const moduleDir = process.argv[2];
const entry = path.join(moduleDir, "node_modules", "@micropython",
                        "micropython-webassembly-pyscript", "micropython.mjs");
const { loadMicroPython } = await import(pathToFileURL(entry).href);

const pause = new Int32Array(new SharedArrayBuffer(4));
function writeAll(bytes) {
    let done = 0;
    while (done < bytes.length) {
        try {
            done += fs.writeSync(fd, bytes, done, bytes.length - done);
        } catch (e) {
            if (e.code !== "EAGAIN")
                throw e;
            Atomics.wait(pause, 0, 0, 2);
        }
    }
}

const mp = await loadMicroPython({
    stdout: (data) => writeAll(Buffer.from(data)),
    linebuffer: false,
});
console.log("ready");

const answers = new Map([
    ["get_model", "VRT52000 waveform generator\r\n"],
    ["get_sn", "SN0001\r\n"],
    ["Toggle", "Toggling\r\n"],
    ["Stop Toggling", "Toggling stopped\r\n"],
]);

let interpreter = false;
let line = [];
const buf = Buffer.alloc(4096);
for (;;) {
    let n;
    try {
        n = fs.readSync(fd, buf, 0, buf.length, null);
    } catch (e) {
        if (e.code === "EAGAIN") {
            Atomics.wait(pause, 0, 0, 2);
            continue;
        }
        if (e.code === "EIO")
            break; // the other side has gone
        throw e;
    }
    if (n === 0)
        break;
    const piece = buf.subarray(0, n);
    if (interpreter) {
        console.log(JSON.stringify({ repl: piece.toString("latin1") }));
        for (const byte of piece)
            await mp.replProcessCharWithAsyncify(byte);
        continue;
    }
    for (let i = 0; i < piece.length; ++i) {
        const byte = piece[i];
        if (interpreter) {
            for (const b of piece.subarray(i))
                await mp.replProcessCharWithAsyncify(b);
            break;
        }
        if (byte !== 0x0a) {
            line.push(byte);
            continue;
        }
        const text = Buffer.from(line).toString("latin1");
        line = [];
        console.log(JSON.stringify({ command: text }));
        const word = text.split(" ")[0];
        if (answers.has(text))
            writeAll(Buffer.from(answers.get(text)));
        else if (word === "setup")
            writeAll(Buffer.from("OK\r\n"));
        else if (text === "exit") {
            interpreter = true;
            mp.replInit();
        }
    }
}
process.exit(0);
