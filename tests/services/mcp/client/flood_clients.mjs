// Keyed clients of the tool server while keyless ones crowd it, in a process
// of their own so that their sockets do not count against the server's
// descriptors. Prints one JSON line.
//   node flood_clients.mjs flood <port> <keyed path> <flood per second> <calls>
//     A keyless flood (connections that send nothing, and keyless requests)
//     runs while one keyed keep-alive client sends <calls> "ping"s 0.5 s
//     apart on one connection, opening a new one only when the server closed
//     it: {"calls", "answered", "lost", "reconnects", "floodOpened"}.
//   node flood_clients.mjs concurrent <port> <keyed path> <clients>
//     <clients> connections each send one keyed "tools/list" at once:
//     {"clients", "answered", "failed"}.
import net from 'node:net';

const [mode, port, keyedPath] = [process.argv[2], Number(process.argv[3]), process.argv[4]];
const host = `Host: 127.0.0.1:${port}\r\n`;

function request(path, body, keepAlive) {
  return `POST ${path} HTTP/1.1\r\n${host}Content-Type: application/json\r\n` +
         `Content-Length: ${Buffer.byteLength(body)}\r\n${keepAlive ? '' : 'Connection: close\r\n'}\r\n${body}`;
}

// The status of one whole answer at the front of `text`, and what follows it; none while incomplete.
function takeAnswer(text) {
  const end = text.indexOf('\r\n\r\n');
  if (end < 0) return null;
  const length = Number((/content-length:\s*(\d+)/i.exec(text.slice(0, end)) || [0, 0])[1]);
  if (text.length < end + 4 + length) return null;
  return { status: Number(text.split(' ')[1] || 0), rest: text.slice(end + 4 + length) };
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function flood(rate, calls) {
  let floodOpened = 0;
  let flooding = true;
  const open = new Set();
  // Each flood connection lives at most 2 s on this side, so the flood stays bounded.
  const floodOne = (i) => {
    if (open.size >= 2000) return;
    const s = net.connect({ host: '127.0.0.1', port }, () => {
      ++floodOpened;
      if (i % 3 === 0) s.write(request('/mcp', '{"jsonrpc":"2.0","id":1,"method":"ping"}', true));
    });
    open.add(s);
    s.on('data', () => {});
    s.on('error', () => {});
    s.on('close', () => open.delete(s));
    setTimeout(() => s.destroy(), 2000);
  };
  (async () => {
    let i = 0;
    const perTick = Math.max(1, Math.round(rate / 100));
    while (flooding) {
      for (let k = 0; k < perTick; ++k) floodOne(i++);
      await sleep(10);
    }
  })();
  await sleep(1000);  // the server is crowded before the first call

  let socket = null;
  let buffered = '';
  let waiting = null;
  let reconnects = -1;
  const connect = () => new Promise((resolve) => {
    ++reconnects;
    buffered = '';
    const s = net.connect({ host: '127.0.0.1', port }, () => resolve(s));
    s.on('data', (d) => {
      buffered += d.toString();
      const answer = takeAnswer(buffered);
      if (answer && waiting) {
        buffered = answer.rest;
        const w = waiting;
        waiting = null;
        w(answer.status);
      }
    });
    const gone = () => {
      if (socket === s) socket = null;
      if (waiting) {
        const w = waiting;
        waiting = null;
        w(0);
      }
    };
    s.on('close', gone);
    s.on('error', gone);
  });
  let answered = 0;
  for (let n = 0; n < calls; ++n) {
    if (!socket || socket.destroyed) socket = await connect();
    const status = await new Promise((resolve) => {
      waiting = resolve;
      socket.write(request(keyedPath, `{"jsonrpc":"2.0","id":${n},"method":"ping"}`, true));
      setTimeout(() => { if (waiting === resolve) { waiting = null; resolve(0); } }, 3000);
    });
    if (status === 200) ++answered;
    await sleep(500);
  }
  flooding = false;
  for (const s of open) s.destroy();
  if (socket) socket.destroy();
  return { calls, answered, lost: calls - answered, reconnects, floodOpened };
}

function listOnce() {
  return new Promise((resolve) => {
    let text = '';
    let done = false;
    const finish = (status) => { if (!done) { done = true; s.destroy(); resolve(status); } };
    const s = net.connect({ host: '127.0.0.1', port }, () => {
      s.write(request(keyedPath, '{"jsonrpc":"2.0","id":1,"method":"tools/list"}', true));
    });
    s.on('data', (d) => {
      text += d.toString();
      const answer = takeAnswer(text);
      if (answer) finish(answer.status);
    });
    s.on('close', () => finish(0));
    s.on('error', () => finish(0));
    setTimeout(() => finish(0), 20000);
  });
}

async function concurrent(clients) {
  const statuses = await Promise.all(Array.from({ length: clients }, () => listOnce()));
  const answered = statuses.filter((s) => s === 200).length;
  return { clients, answered, failed: clients - answered };
}

const result = mode === 'flood'
  ? await flood(Number(process.argv[5]), Number(process.argv[6]))
  : await concurrent(Number(process.argv[5]));
process.stdout.write(JSON.stringify(result) + '\n');
process.exit(0);
