// Connects to the local tool server with both HTTP transports of the MCP SDK,
// lists the tools and calls the web search; prints what it saw as one JSON
// object on stdout for the test to compare.
// Usage: node check.mjs <server address with its key>
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { SSEClientTransport } from "@modelcontextprotocol/sdk/client/sse.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";

const url = new URL(process.argv[2]);
const transports = {
  sse: () => new SSEClientTransport(url),
  streamableHttp: () => new StreamableHTTPClientTransport(url),
};

const seen = {};
for (const [name, makeTransport] of Object.entries(transports)) {
  const client = new Client({ name: "orvanta-check", version: "1.0.0" });
  await client.connect(makeTransport());
  const { tools } = await client.listTools();
  const call = await client.callTool({ name: "webSearch", arguments: { query: `check ${name}`, numResults: 25 } });
  seen[name] = { serverVersion: client.getServerVersion(), tools, call };
  await client.close();
}
process.stdout.write(JSON.stringify(seen) + "\n");
