def slurm_status_lines(folder):
    return []
