// What the end-to-end client does with Quorl once connected, the same over HTTP and over the
// stdio bridge. Each step gets the context and throws to fail the run.
//
// To extend the run, add a step to `steps` or `scriptSteps`.

import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';

export const expectedToolCount = 62;

// How long a request may take before the client gives up: only a safety net. The client's own
// default is a minute, which a script that exports a movie passes on a busy machine.
export const patience = { timeout: 600_000 };

// Calls a tool and returns its result parsed from the text content; fails on an error result.
export async function callJson(ctx, name, args = {}) {
  const result = await ctx.client.callTool({ name, arguments: args }, undefined, patience);
  const text = (result.content ?? []).filter((c) => c.type === 'text').map((c) => c.text).join('\n');
  assert.notEqual(result.isError, true, `${name} failed: ${text}`);
  assert.ok(text.length > 0, `${name} returned no text content`);
  return JSON.parse(text);
}

// Calls a tool and returns the raw MCP result (for image results and expected failures).
export async function callRaw(ctx, name, args = {}) {
  return ctx.client.callTool({ name, arguments: args }, undefined, patience);
}

function layerIds(documentView) {
  const ids = [];
  const walk = (layers) => {
    for (const layer of layers ?? []) {
      ids.push(layer.id);
      walk(layer.children);
    }
  };
  walk(documentView.layers);
  return ids;
}

// PNG width and height from the IHDR chunk.
export function pngSize(bytes) {
  assert.ok(bytes.length > 24, 'PNG too short');
  assert.equal(bytes.subarray(1, 4).toString('latin1'), 'PNG', 'not a PNG');
  return { width: bytes.readUInt32BE(16), height: bytes.readUInt32BE(20) };
}

export const steps = [
  {
    name: 'server identifies itself',
    async run(ctx) {
      const info = ctx.client.getServerVersion();
      assert.equal(info?.name, 'quorl');
      assert.ok(ctx.client.getServerCapabilities()?.tools, 'no tools capability');
    },
  },
  {
    name: `lists ${expectedToolCount} tools`,
    async run(ctx) {
      const tools = [];
      let cursor;
      do {
        const page = await ctx.client.listTools(cursor ? { cursor } : {}, patience);
        tools.push(...page.tools);
        cursor = page.nextCursor;
      } while (cursor);
      assert.equal(tools.length, expectedToolCount, `tool names: ${tools.map((t) => t.name).join(', ')}`);
      const names = tools.map((t) => t.name);
      for (const name of ['get_document', 'add_shape', 'add_text', 'save_document', 'open_document', 'sync_orvane'])
        assert.ok(names.includes(name), `missing tool ${name}`);
      assert.equal(names[0], 'get_document');
      assert.equal(names[names.length - 1], 'sync_orvane');
    },
  },
  {
    name: 'adds a shape',
    async run(ctx) {
      const created = await callJson(ctx, 'add_shape', {
        type: 'rectangle', x: 80, y: 80, width: 400, height: 300, fill: '#E4572E', name: 'Block',
      });
      assert.match(created.id ?? '', /^[0-9A-F-]{36}$/, `no id in ${JSON.stringify(created)}`);
      ctx.state.shapeId = created.id;
    },
  },
  {
    name: 'adds a text',
    async run(ctx) {
      const created = await callJson(ctx, 'add_text', {
        text: 'Hello, agents', x: 80, y: 440, font_size: 64, fill: '#111111',
      });
      assert.match(created.id ?? '', /^[0-9A-F-]{36}$/, `no id in ${JSON.stringify(created)}`);
      ctx.state.textId = created.id;
      const doc = await callJson(ctx, 'get_document');
      const ids = layerIds(doc);
      assert.ok(ids.includes(ctx.state.shapeId) && ids.includes(ctx.state.textId), `layers: ${ids}`);
    },
  },
  {
    name: 'saves the document',
    async run(ctx) {
      const file = path.join(ctx.workDir, 'e2e.quorl');
      await callJson(ctx, 'save_document', { path: file });
      assert.ok(existsSync(file) && statSync(file).size > 0, `nothing written at ${file}`);
      ctx.state.savedPath = file;
    },
  },
  {
    name: 'the saved file reopens',
    async run(ctx) {
      // A fresh document first, so the layers can only come back from the file.
      const blank = await callJson(ctx, 'new_document', {});
      assert.equal(layerIds(blank).length, 0, 'new_document kept layers');
      const opened = await callJson(ctx, 'open_document', { path: ctx.state.savedPath });
      const ids = layerIds(opened);
      assert.ok(ids.includes(ctx.state.shapeId), `shape missing after reopening: ${ids}`);
      assert.ok(ids.includes(ctx.state.textId), `text missing after reopening: ${ids}`);
      const doc = await callJson(ctx, 'get_document');
      assert.equal(doc.document?.path, ctx.state.savedPath);
    },
  },
];

// The scripts' time limit, in seconds: no part of what is tested here, only a safety net.
const scriptLimit = 600;

// Scripts, rendering and export, on the reopened document.
export const scriptSteps = [
  {
    name: 'a script edits a sound and exports it as sound and in a movie',
    async run(ctx) {
      // Two seconds of a 440 Hz tone at half scale, as 16-bit mono WAV.
      const rate = 48000;
      const frames = rate * 2;
      const wav = Buffer.alloc(44 + frames * 2);
      wav.write('RIFF', 0, 'latin1');
      wav.writeUInt32LE(36 + frames * 2, 4);
      wav.write('WAVEfmt ', 8, 'latin1');
      wav.writeUInt32LE(16, 16);
      wav.writeUInt16LE(1, 20);
      wav.writeUInt16LE(1, 22);
      wav.writeUInt32LE(rate, 24);
      wav.writeUInt32LE(rate * 2, 28);
      wav.writeUInt16LE(2, 32);
      wav.writeUInt16LE(16, 34);
      wav.write('data', 36, 'latin1');
      wav.writeUInt32LE(frames * 2, 40);
      for (let i = 0; i < frames; i++)
        wav.writeInt16LE(Math.round(16383 * Math.sin((2 * Math.PI * 440 * i) / rate)), 44 + i * 2);
      const source = path.join(ctx.workDir, 'tone.wav');
      writeFileSync(source, wav);
      const soundFile = path.join(ctx.workDir, 'edited.wav');
      const movieFile = path.join(ctx.workDir, 'with-sound.mp4');

      const result = await callJson(ctx, 'run_script', {
        code: `
          quorl.update_document({duration: 2});
          quorl.place_media({path: ${JSON.stringify(source)}});
          const edit = quorl.edit_sound({ops: [
            {kind: 'gain', db: -12},
            {kind: 'high_pass', frequency: 60},
            {kind: 'fade_out', length: 0.2},
          ]});
          const report = quorl.analyze_sound({end: 1});
          quorl.export_sound({path: ${JSON.stringify(soundFile)}, mixed: false});
          quorl.export({path: ${JSON.stringify(movieFile)}, scale: 0.25});
          ({added: edit.added.length, peak: report.peak_db});
        `,
        timeout: scriptLimit,
      });
      assert.equal(result.error ?? null, null, `script failed: ${JSON.stringify(result)}`);
      assert.equal(result.result.added, 3);
      // Half scale is −6 dB and the gain takes 12 dB more; the high-pass filter's start overshoots
      // by up to a decibel.
      assert.ok(Math.abs(result.result.peak - -18) < 1.5, `peak ${result.result.peak} dB`);

      // The exported sound: 24-bit WAV, its peak 12 dB under the source's.
      const exported = readFileSync(soundFile);
      const dataAt = exported.indexOf('data', 12, 'latin1');
      assert.ok(dataAt > 0, 'no data chunk in the exported WAV');
      let peak = 0;
      for (let i = dataAt + 8; i + 3 <= exported.length; i += 3)
        peak = Math.max(peak, Math.abs(exported.readIntLE(i, 3)) / 8388608);
      assert.ok(Math.abs(20 * Math.log10(peak) - -18) < 1.5, `exported peak ${peak}`);

      // The movie's sound: decoded by FFmpeg as it is (a downmix would add its own pan law), louder
      // than silence and as quiet as the gain says.
      const decoded = execFileSync('ffmpeg', ['-v', 'error', '-i', movieFile, '-map', '0:a:0',
        '-f', 'f32le', '-'], { maxBuffer: 64 * 1024 * 1024 });
      let moviePeak = 0;
      for (let i = 0; i + 4 <= decoded.length; i += 4)
        moviePeak = Math.max(moviePeak, Math.abs(decoded.readFloatLE(i)));
      assert.ok(moviePeak > 0.05 && Math.abs(20 * Math.log10(moviePeak) - -18) < 1.5, `movie peak ${moviePeak}`);
    },
  },
  {
    name: 'a script builds a small animated poster',
    async run(ctx) {
      const result = await callJson(ctx, 'run_script', {
        code: `
          const bg = quorl.add_shape({type: 'rectangle', x: 0, y: 0, width: 1080, height: 1350, fill: '#F4F3EE'});
          for (let i = 0; i < 5; i++) {
            const dot = quorl.add_shape({type: 'ellipse', x: 140 + i * 170, y: 600, width: 120, height: 120, fill: '#E4572E'});
            quorl.set_keyframes({id: dot.id, property: 'opacity', keyframes: [{time: i * 0.2, value: 0}, {time: i * 0.2 + 0.5, value: 1}]});
          }
          quorl.add_text({text: 'Poster', x: 140, y: 200, font_size: 120});
          console.log('built');
          quorl.get_document().layers.length;
        `,
        timeout: scriptLimit,
      });
      assert.equal(result.error ?? null, null, `script failed: ${JSON.stringify(result)}`);
      assert.deepEqual(result.log, ['built']);
      // The poster's seven layers on top of what the document already held.
      assert.ok(Number.isInteger(result.result) && result.result >= 7, `script result ${JSON.stringify(result)}`);
    },
  },
  {
    name: 'render decodes to the document size',
    async run(ctx) {
      const doc = await callJson(ctx, 'get_document');
      const { width, height } = doc.document;
      const maxSize = 540;
      const result = await callRaw(ctx, 'render', { max_size: maxSize });
      assert.notEqual(result.isError, true, JSON.stringify(result.content));
      const image = result.content.find((c) => c.type === 'image');
      assert.ok(image, 'no image content');
      assert.equal(image.mimeType, 'image/png');
      const size = pngSize(Buffer.from(image.data, 'base64'));
      const scale = Math.min(1, maxSize / Math.max(width, height));
      assert.ok(Math.abs(size.width - width * scale) <= 1 && Math.abs(size.height - height * scale) <= 1,
        `render ${size.width}x${size.height} for a ${width}x${height} document at max_size ${maxSize}`);
    },
  },
  {
    name: 'exports a PDF',
    async run(ctx) {
      const file = path.join(ctx.workDir, 'e2e.pdf');
      await callJson(ctx, 'export', { path: file });
      const bytes = readFileSync(file);
      assert.equal(bytes.subarray(0, 5).toString('latin1'), '%PDF-', 'not a PDF');
      assert.ok(bytes.subarray(-8).toString('latin1').includes('%%EOF'), 'the PDF is cut short');
    },
  },
];

export async function runScenario(ctx) {
  const all = [...steps, ...scriptSteps];
  for (const step of all) {
    const started = Date.now();
    try {
      await step.run(ctx);
    } catch (error) {
      error.message = `step "${step.name}": ${error.message}`;
      throw error;
    }
    console.log(`ok - ${step.name} (${Date.now() - started} ms)`);
  }
}
