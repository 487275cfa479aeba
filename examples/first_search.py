# examples/first_search.py
import lexidrift

r = lexidrift.run(b"the cat sat on the mat with a hat", b"hat", population=100)
print(r.end, r.iterations, r.match, r.selection_start)
print("largest cluster, first iterations:", r.trace["largest_cluster"][:8])
print("agents holding position 31:", (r.agents["hypothesis"] == 31).sum(), "of", r.population)
