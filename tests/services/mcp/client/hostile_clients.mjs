// Hostile local clients for the tool server's tests, in a process of their
// own so that their sockets do not count against the server's descriptors.
//   node hostile_clients.mjs <port> <idle connections> <keyed path>
// Opens the idle connections (they send nothing), then sends one keyed "ping"
// and prints one JSON line: {"opened": n, "status": s, "ms": elapsed}.
import net from 'node:net';

const [port, count, keyedPath] = [Number(process.argv[2]), Number(process.argv[3]), process.argv[4]];
const held = [];

function open() {
  return new Promise((resolve) => {
    const socket = net.connect({ host: '127.0.0.1', port }, () => resolve(socket));
    socket.on('error', () => resolve(null));
    socket.on('data', () => {});
  });
}

function ping() {
  return new Promise((resolve) => {
    const started = Date.now();
    const body = '{"jsonrpc":"2.0","id":1,"method":"ping"}';
    const socket = net.connect({ host: '127.0.0.1', port }, () => {
      socket.write(`POST ${keyedPath} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nContent-Type: application/json\r\n` +
                   `Content-Length: ${body.length}\r\nConnection: close\r\n\r\n${body}`);
    });
    let answer = '';
    socket.on('data', (d) => { answer += d.toString(); });
    const done = () => resolve({ status: Number(answer.split(' ')[1] || 0), ms: Date.now() - started });
    socket.on('end', done);
    socket.on('error', done);
    setTimeout(() => { socket.destroy(); done(); }, 10000);
  });
}

for (let i = 0; i < count; ++i) {
  const s = await open();
  if (s) held.push(s);
}
const result = await ping();
process.stdout.write(JSON.stringify({ opened: held.length, status: result.status, ms: result.ms }) + '\n');
for (const s of held) s.destroy();
process.exit(0);
