#!/usr/bin/env python3
"""Summary of a zvget-against-its-peers run: one table per group of rows and
the ratios the targets are stated in. Reads RES/manifest.tsv (group, name,
runs, bytes, command), the hyperfine exports and the /usr/bin/time lines;
writes RES/summary.md and prints it."""
import json
import os
import statistics as st
import sys

res = sys.argv[1]
rows = [l.rstrip('\n').split('\t') for l in open(os.path.join(res, 'manifest.tsv'))]
TITLES = {
    'big': 'Unthrottled, big file',
    'throttled': '256 MiB at 20 MiB/s per connection',
    'small': '2000 x 64 KiB, 16 at a time',
    'tls': 'Big file over TLS from nginx on loopback',
}
data = {}
out = []
for g in dict.fromkeys(r[0] for r in rows):
    out += [f'\n### {TITLES.get(g, g)}\n',
            '| name | wall s median (min-max) | MB/s | CPU s (u+s) | CPU s per GiB | max RSS MiB | check |',
            '|---|---|---|---|---|---|---|']
    for grp, name, runs, nbytes, cmd in rows:
        if grp != g:
            continue
        short = name[len(grp) + 1:]
        chk = open(os.path.join(res, name + '.check')).read().strip()
        try:
            r = json.load(open(os.path.join(res, name + '.json')))['results'][0]
        except Exception:
            out.append(f'| {short} | FAILED | | | | | {chk} |')
            continue
        ts = r['times']
        med = st.median(ts)
        tl = [l.split() for l in open(os.path.join(res, name + '.time')) if l.strip() and l[0].isdigit()][-len(ts):]
        cpus = st.median(float(u) + float(s) for _, u, s, _ in tl) if tl else float('nan')
        rss = max(int(m) for *_, m in tl) / 1024 if tl else float('nan')
        gib = int(nbytes) / 2**30
        data[(g, short)] = (med, cpus, rss, int(nbytes))
        out.append(f'| {short} | {med:.3f} ({min(ts):.3f}-{max(ts):.3f}) | {int(nbytes)/med/1e6:.0f} | '
                   f'{cpus:.2f} | {cpus/gib:.2f} | {rss:.1f} | {chk} |')


def ratio(a, b):
    return f'{data[a][0]/data[b][0]:.2f}' if a in data and b in data else 'n/a'


def per_gib(k):
    return data[k][1] / (data[k][3] / 2**30)


out.append('\n### Targets\n')
for g, rss_target in (('big', 12), ('tls', 16)):
    if (g, 'curl') not in data:
        continue
    label = ' over TLS' if g == 'tls' else ''
    out.append(f'- zvget -n 1 / curl time{label}: {ratio((g, "zvget_n1"), (g, "curl"))} (target <= 1.10)')
    out.append(f'- zvget -n 8 / curl time{label}: {ratio((g, "zvget_n8"), (g, "curl"))} (target <= 1.00)')
    for x in (1, 8):
        k = (g, f'zvget_n{x}')
        if k in data:
            out.append(f'- CPU s per GiB{label}: zvget -n {x} {per_gib(k):.2f}, curl {per_gib((g, "curl")):.2f} '
                       f'(target <= curl); peak RSS {data[k][2]:.1f} MiB (target < {rss_target})')
ideal = 256 * 1048576 / (20 * 1048576)
for x in (4, 8):
    k = ('throttled', f'zvget_n{x}')
    if k in data:
        line = f'- zvget -n {x} at 20 MiB/s per connection: {100*ideal/x/data[k][0]:.1f}% of ideal (target >= 97%)'
        s = ('throttled', f'split_curl_x{x}')
        if s in data:
            line += (f'; {100*data[s][0]/data[k][0]:.1f}% of {x} curls on pre-split ranges '
                     f'({data[s][0]:.3f} s, {100*ideal/x/data[s][0]:.1f}% of ideal)')
        out.append(line)
if ('small', 'wget') in data:
    out.append(f'- 2000 small files, zvget --no-sync / wget rate: {ratio(("small","wget"), ("small","zvget_j16_nosync"))} (target >= 1.00)')
    out.append(f'- 2000 small files, zvget (list synced) / wget rate: {ratio(("small","wget"), ("small","zvget_j16"))}')


def peer_of(g, short, peer):
    """The row of a peer that a zvget row is compared with: the same number
    of connections where the peer has rows for several."""
    n = short.rsplit('_n', 1)[-1] if '_n' in short else ''
    names = {'curl': ['curl', 'curl_Z16'], 'wget': ['wget'],
             'aria2c': [f'aria2c_x{n}', 'aria2c_x8', 'aria2c_j16'], 'axel': [f'axel_n{n}', 'axel_n8']}[peer]
    if g == 'throttled':
        names = {'aria2c': [f'aria2c_x{n}'], 'axel': [f'axel_n{n}']}.get(peer, names)
    return next(((g, x) for x in names if (g, x) in data), None)


# Every zvget row as a ratio to each peer of its group in this run: time, and
# for the many small files also CPU seconds and peak memory.
out.append('\n### Ratios to the peers (this run; below 1 is better for zvget)\n')
out += ['| row | zvget | figure | / curl | / wget | / aria2c | / axel |', '|---|---|---|---|---|---|---|']
for (g, short), (med, cpus, rss, _) in data.items():
    if not short.startswith('zvget'):
        continue
    figures = [('wall s', 0, med)] + ([('CPU s', 1, cpus), ('peak RSS MiB', 2, rss)] if g == 'small' else [])
    for label, i, mine in figures:
        cells = []
        for peer in ('curl', 'wget', 'aria2c', 'axel'):
            k = peer_of(g, short, peer)
            cells.append(f'{mine / data[k][i]:.2f} ({k[1]})' if k and data[k][i] else '')
        out.append(f'| {g} {short} | {mine:.3f} | {label} | ' + ' | '.join(cells) + ' |')
out.append('\n### Commands\n')
out += [f'- `{n}`: `{c}`' for _, n, _, _, c in rows]
sysinfo = os.path.join(res, 'sysinfo.txt')
if os.path.exists(sysinfo):
    out.append('\n### Machine\n')
    out += [f'    {l}' for l in open(sysinfo).read().splitlines()]
open(os.path.join(res, 'summary.md'), 'w').write('\n'.join(out) + '\n')
print('\n'.join(out))
