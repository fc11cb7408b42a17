#!/usr/bin/env node
// usage: node check.js RULES.json TABLE.json
// Prints {"verdicts": [true|false, ...]}, one per case of the table, as targaryen
// (a simulator of the hosted database's rules) judges each read or write.
'use strict';

const fs = require('fs');
const targaryen = require('targaryen');

const [rulesFile, tableFile] = process.argv.slice(2);
if (!rulesFile || !tableFile) {
  process.stderr.write('usage: node check.js RULES.json TABLE.json\n');
  process.exit(2);
}
const rules = JSON.parse(fs.readFileSync(rulesFile, 'utf8'));
const table = JSON.parse(fs.readFileSync(tableFile, 'utf8'));

// A signed-in player as the hosted database shows them to rules; a missing, expired
// or badly signed token never reaches the rules, so those are no one.
function authOf(label) {
  // A service identity (the verifier): its claims mark it, as a custom token's claims do.
  const service = (table.services || {})[label];
  if (service) {
    return {
      uid: service,
      provider: 'custom',
      token: {sub: service, user_id: service, verifier: true, firebase: {identities: {}, sign_in_provider: 'custom'}}
    };
  }
  const socialId = table.players[label];
  if (!socialId) return null;
  const uid = 'uid-' + socialId;
  return {
    uid,
    provider: 'facebook.com',
    token: {
      sub: uid,
      user_id: uid,
      firebase: {identities: {'facebook.com': [socialId]}, sign_in_provider: 'facebook.com'}
    }
  };
}

// {"$repeat": TEXT, "$times": N} stands for TEXT written N times (long values kept short).
function expand(value) {
  if (Array.isArray(value)) return value.map(expand);
  if (value && typeof value === 'object') {
    if (typeof value.$repeat === 'string' && Number.isInteger(value.$times)) return value.$repeat.repeat(value.$times);
    const out = {};
    for (const [k, v] of Object.entries(value)) out[k] = expand(v);
    return out;
  }
  return value;
}

const database = targaryen.database(rules, table.data);
const verdicts = table.cases.map(c => {
  const as = database.as(authOf(c.auth));
  const result = c.op === 'read' ? as.read(c.path) : as.write(c.path, expand(c.value));
  return result.allowed;
});
process.stdout.write(JSON.stringify({verdicts}) + '\n');
